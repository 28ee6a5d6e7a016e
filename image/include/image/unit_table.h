// The unit table (the form segment): the window and its units, their common
// fields, event bindings and per-kind data. Pure functions over bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "image/error.h"

namespace image {

enum class UnitKind : uint32_t {
  Window = 0x00010001,
  EditBox = 0x00010005,
  ShapeBox = 0x00010007,
  Label = 0x0001000A,
  Timer = 0x00010020,
  GraphicButton = 0x0001002D,
  TransparentLabel = 0x00020005,
};

inline constexpr uint32_t kCursorArrow = 0;
inline constexpr uint32_t kCursorHand = 32649;
inline constexpr uint32_t kFlagVisible = 0x1;
inline constexpr uint32_t kFlagEditBox = 0x4;
inline constexpr uint32_t kKindDataReserved = 20;

// Windows LOGFONTA, 60 bytes.
struct LogFont {
  int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 400;
  uint8_t italic = 0, underline = 0, strike_out = 0, charset = 0;
  uint8_t out_precision = 0, clip_precision = 0, quality = 0, pitch_and_family = 0;
  std::string face;                    // GBK, up to its NUL
  std::array<uint8_t, 32> face_raw{};  // the stored 32 bytes, leftovers included
  bool operator==(const LogFont&) const = default;

  // lfHeight = -(points * 96 / 72) rounded to the nearest whole number, and back.
  static int32_t height_for_points(int32_t points);
  int32_t points() const;
  // A LOGFONTA whose face bytes are the face followed by zeros.
  static LogFont make(std::string face_gbk, int32_t points, int32_t weight);
};

// Each kind's data carries its version word and names the fields that the
// runtime and the designer read or set; the other words are kept as stored.
struct WindowData {
  static constexpr uint32_t kVersion = 6;
  static constexpr size_t kGroundWord = 2;
  std::array<uint32_t, 22> words{};
  std::string title;  // counted text, GBK
  uint32_t last_word = 0;
  bool operator==(const WindowData&) const = default;

  uint32_t ground() const { return words[kGroundWord]; }
  void set_ground(uint32_t colour) { words[kGroundWord] = colour; }
};
struct LabelData {
  static constexpr uint32_t kVersion = 2;
  static constexpr size_t kAlignmentWord = 13;
  static constexpr uint32_t kAlignLeft = 0, kAlignCentre = 1;
  std::array<uint32_t, 16> words{};  // fields 1 to 16
  LogFont font;
  uint32_t word18 = 0;
  std::string caption;  // counted text, GBK
  uint32_t word20 = 0, word21 = 0;
  bool operator==(const LabelData&) const = default;

  // The caption's horizontal alignment: kAlignLeft or kAlignCentre.
  uint32_t alignment() const { return words[kAlignmentWord]; }
  void set_alignment(uint32_t a) { words[kAlignmentWord] = a; }
};
struct TransparentLabelData {
  static constexpr uint32_t kVersion = 1;
  uint32_t word1 = 0;
  uint32_t caption_colour = 0x00FFFFFF;
  std::array<uint32_t, 3> words{};
  LogFont font;
  std::string caption;
  bool operator==(const TransparentLabelData&) const = default;
};
struct EditBoxData {  // kept as its 78 bytes, words at any byte offset
  static constexpr uint32_t kVersion = 2;
  static constexpr size_t kSize = 78;
  static constexpr size_t kTextColourAt = 4;
  std::vector<uint8_t> raw = std::vector<uint8_t>(kSize, 0);
  bool operator==(const EditBoxData&) const = default;

  // The little-endian word at byte `at`; at + 4 <= kSize.
  uint32_t word_at(size_t at) const;
  void set_word_at(size_t at, uint32_t value);
  uint32_t text_colour() const { return word_at(kTextColourAt); }
  void set_text_colour(uint32_t colour) { set_word_at(kTextColourAt, colour); }
};
struct ShapeBoxData {
  static constexpr uint32_t kVersion = 1;
  static constexpr size_t kOutlineWord = 5, kGroundWord = 6;
  std::array<uint32_t, 7> words{};
  bool operator==(const ShapeBoxData&) const = default;

  uint32_t outline() const { return words[kOutlineWord]; }
  uint32_t ground() const { return words[kGroundWord]; }
  void set_outline(uint32_t colour) { words[kOutlineWord] = colour; }
  void set_ground(uint32_t colour) { words[kGroundWord] = colour; }
};
struct GraphicButtonData {
  static constexpr uint32_t kVersion = 1;
  std::array<uint32_t, 3> words{};
  std::array<std::vector<uint8_t>, 4> slots;  // PNG files; empty = no image
  bool operator==(const GraphicButtonData&) const = default;
};
struct NoKindData {  // only the 20 reserved bytes
  static constexpr uint32_t kVersion = 0;
  bool operator==(const NoKindData&) const = default;
};
using KindData =
    std::variant<NoKindData, WindowData, LabelData, TransparentLabelData, EditBoxData, ShapeBoxData, GraphicButtonData>;

// The version word stored before the kind's fields (0: none is stored).
uint32_t kind_version(const KindData& data);

struct EventBinding {
  int32_t event = 0;
  uint32_t handler = 0;  // code segment offset
  bool operator==(const EventBinding&) const = default;
};

struct UnitRecord {
  uint32_t id = 0;
  uint32_t kind = 0;  // a UnitKind value
  std::string name;   // GBK; empty for the window's own unit
  std::string comment;
  int32_t left = 0, top = 0, width = 0, height = 0;
  uint32_t container = 0;  // 0 = the window
  std::vector<uint32_t> children;
  uint32_t cursor = kCursorArrow;
  std::string tag;
  uint32_t flags = 0;
  std::vector<EventBinding> events;
  KindData data;
  bool operator==(const UnitRecord&) const = default;

  bool visible() const { return flags & kFlagVisible; }
};

struct UnitTable {
  uint32_t window_id = 0;
  uint32_t opaque_08 = 0, opaque_0c = 0, word_10 = 0, reserved_14 = 0, reserved_18 = 0;
  std::vector<UnitRecord> units;  // stacking order, the window's own unit first

  const UnitRecord* find(uint32_t id) const;
};

inline constexpr uint32_t kWindowOwnUnit = 0x06010000;

// Checks the header against the segment, the records back to back, every
// field and reserved word, the kind data of the seven kinds, and that
// containers and children name units of the table and agree with each other.
// What it accepts, write_unit_table writes back to the same bytes.
Result<UnitTable> read_unit_table(std::span<const uint8_t> form_data);
std::vector<uint8_t> write_unit_table(const UnitTable& table);

}  // namespace image
