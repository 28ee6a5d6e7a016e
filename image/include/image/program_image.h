// The program image: header, DLL command table, library list and the segment
// chain (const, form, help, code, var, @reloc1). Pure functions over bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/error.h"

namespace image {

// Image header offsets.
enum class HeaderField : uint32_t {
  FirstSegment = 0x24,
  Field28 = 0x28,
  Field2C = 0x2C,  // the DLL command count n
  Field30 = 0x30,
  Field34 = 0x34,
  Field38 = 0x38,
  EntryRoutine = 0x3C,  // image offset of the entry routine
  ConstHeader = 0x40,
  FormHeader = 0x44,
  HelpHeader = 0x48,
  CodeHeader = 0x4C,
  VarHeader = 0x50,
  Field54 = 0x54,
  DllTable = 0x58,
};
inline constexpr uint32_t kZeroAreaSize = 36;
inline constexpr uint32_t kSegmentHeaderSize = 56;
inline constexpr uint32_t kNoNextSegment = 0xFFFFFFFFu;
inline constexpr uint32_t kNoStoredData = 0xFFFFFFFFu;

// Segment flags as they occur.
inline constexpr uint32_t kSegmentPresent = 0x1;
inline constexpr uint32_t kSegmentWritable = 0x2;
inline constexpr uint32_t kSegmentCode = 0x4;
inline constexpr uint32_t kSegmentNotStored = 0x10;

// Segment names.
inline constexpr std::string_view kConstSegment = "const";
inline constexpr std::string_view kFormSegment = "form";
inline constexpr std::string_view kHelpSegment = "help";
inline constexpr std::string_view kCodeSegment = "code";
inline constexpr std::string_view kVarSegment = "var";
inline constexpr std::string_view kRelocSegment = "@reloc1";

struct ImageHeader {
  uint32_t first_segment = 0;  // 0x24
  uint32_t field_28 = 1;
  uint32_t field_2c = 0;  // n, the DLL command count
  uint32_t field_30 = 0;
  uint32_t field_34 = 0;
  uint32_t field_38 = 0;
  uint32_t entry_routine = 0;  // 0x3C, image offset
  uint32_t const_header = 0, form_header = 0, help_header = 0, code_header = 0, var_header = 0;
  uint32_t field_54 = 0;
};

struct LibraryRecord {
  std::string name, guid, major, minor, description;  // GBK
  bool operator==(const LibraryRecord&) const = default;
};

struct DllCommand {
  uint32_t library_name_offset = 0;   // const offset of the library-name text
  uint32_t function_name_offset = 0;  // const offset of the function-name text
  std::string library;                // resolved from the const segment by the reader
  std::string function;
  bool operator==(const DllCommand&) const = default;
};

enum class RelocationKind : uint8_t { Service = 0, Const = 1, Var = 2, Code = 3 };
struct CodeRelocation {
  uint32_t site = 0;  // code offset of a 32-bit field
  RelocationKind kind = RelocationKind::Service;
  static CodeRelocation decode(uint32_t entry);
  uint32_t encode() const;
  bool operator==(const CodeRelocation&) const = default;
};

struct Segment {
  std::string name;
  uint32_t flags = 0;
  uint32_t size = 0;                  // bytes once loaded
  bool stored = true;                 // false: no stored data (var)
  std::vector<uint8_t> data;          // the stored bytes, copied (empty when not stored or read in place)
  std::vector<uint32_t> relocations;  // raw entries, in stored order
  // Where the reader found it; a writer recomputes these.
  uint32_t header_offset = 0;
  uint32_t data_offset = kNoStoredData;
  std::span<const uint8_t> in_place;  // the stored bytes inside the bytes read, when read in place

  // The stored bytes, wherever they are kept.
  std::span<const uint8_t> stored_bytes() const { return data.empty() ? in_place : std::span<const uint8_t>(data); }
};

// @reloc1: four groups, each a list of code offsets. The segment's size field
// states their length less 4 (the last group's single entry lies behind it).
enum class RelocationGroup : int { UnitIds = 0, DllCommandIndexes = 1, LibraryNumbers = 2, KindNumbers = 3 };
struct RelocationGroups {
  std::array<std::vector<uint32_t>, 4> groups;
};

struct ProgramImage {
  ImageHeader header;
  std::vector<DllCommand> dll_commands;
  std::vector<LibraryRecord> libraries;
  std::vector<Segment> segments;  // in chain order

  const Segment* segment(std::string_view name) const;
  Segment* segment(std::string_view name);
};

// Reads and checks everything: chain (bounded, no loops), header sizes against
// relocation counts, stored data inside the image, library list closed by its
// empty record, DLL command texts inside the const segment, relocation sites
// inside the code and of kinds 0 to 3, the @reloc1 groups.
// The layout must be the one write_program_image produces (each header right
// behind the data before it, the five header slots naming their segments), so
// whatever it accepts writes back to the same bytes. Zero bytes behind the
// last segment are accepted: a section holding the image may be padded.
// In place, the segments' bytes are not copied: the image refers into bytes,
// which must outlive it, and pages of bytes no one reads are not touched.
enum class SegmentBytes { Copied, InPlace };
Result<ProgramImage> read_program_image(std::span<const uint8_t> bytes, SegmentBytes keep = SegmentBytes::Copied);

// Lays the image out again, recomputing header sizes, next-header offsets,
// data offsets, relocation counts and the segment-header offsets of the image
// header. read -> write gives back the same bytes.
std::vector<uint8_t> write_program_image(const ProgramImage& image);

Result<RelocationGroups> read_relocation_groups(const Segment& reloc1);
Segment make_relocation_segment(const RelocationGroups& groups);

// The image's @reloc1 groups (empty when it has none), each site checked to
// name a 32-bit field inside the code.
Result<RelocationGroups> check_relocation_groups(const ProgramImage& image);

// The image offset at which write_program_image places the stored data of the
// named segment, for fields such as the entry routine that hold image
// offsets. Call it once the libraries, DLL commands and segments are final.
std::optional<uint32_t> planned_data_offset(const ProgramImage& image, std::string_view name);

// Checks every code relocation of an image against its segments: the site lies
// inside the code, the kind is 0 to 3, and the value stored at the site lies
// inside the segment (or service table) it refers to. Returns them decoded.
Result<std::vector<CodeRelocation>> check_code_relocations(const ProgramImage& image);

// The entry routine as a code segment offset.
Result<uint32_t> entry_code_offset(const ProgramImage& image);

// Constants of the const segment.
struct Constant {
  enum class Kind { Text, Number, ByteSet };
  Kind kind = Kind::Text;
  std::string label;  // empty for unlabelled constants
  std::string text;   // GBK, without the NUL
  double number = 0;
  std::vector<uint8_t> bytes;  // a byte set's bytes
  bool operator==(const Constant&) const = default;
};

struct ConstLayout {
  std::vector<uint8_t> data;
  std::vector<uint32_t> offsets;               // one per input constant (equal ones share)
  std::vector<uint32_t> dll_library_offsets;   // per DLL command
  std::vector<uint32_t> dll_function_offsets;  // per DLL command
};

// Lays constants back to back in the given order, each distinct one once, then
// the DLL command texts (library names, then function names), each left out
// where an equal text is already stored.
ConstLayout layout_constants(const std::vector<Constant>& constants,
                             const std::vector<std::pair<std::string, std::string>>& dll_names);

// Reading constants in place (bounds-checked).
Result<std::string_view> const_text(std::span<const uint8_t> const_data, uint32_t offset);
Result<double> const_number(std::span<const uint8_t> const_data, uint32_t offset);
Result<std::span<const uint8_t>> const_byte_set(std::span<const uint8_t> const_data, uint32_t offset);

}  // namespace image
