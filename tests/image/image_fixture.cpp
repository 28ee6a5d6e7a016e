/*
 * Builds a small but complete program image in memory for the image tests, with its size and
 * number of units set by a Shape. program_image() lays out the constants first, since the code
 * refers to their offsets, then assembles the code and its relocations, and adds the unit table as
 * the form segment. The header's offsets come last, because they are planned from the finished
 * list of segments. The instruction list and code_sites() describe the same bytes and have to
 * change together.
 */
#include "image_fixture.h"

#include <zlib.h>

#include "bytes/byte_writer.h"
#include "image/routine_directory.h"

namespace image::fixture {

namespace {

// Each of these three x86 opcodes is followed by a 32-bit operand, so an instruction takes 5 bytes
// and its operand starts one byte in.
constexpr uint8_t kPushImm32 = 0x68;
constexpr uint8_t kMovEaxImm32 = 0xB8;
constexpr uint8_t kMovEaxMem32 = 0xA1;
constexpr uint8_t kRet = 0xC3;
constexpr uint32_t kVarSize = 56;
// Must stay inside the kVarSize bytes of the variable segment, since the code loads a 32-bit value
// from there.
constexpr uint32_t kGlobalOffset = 8;

// PNG stores its numbers with the high byte first, unlike the operands in the code: 13 becomes 00
// 00 00 0D.
void u32be(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

LogFont label_font() {
  LogFont f = LogFont::make(kFaceGbk, 36, 700);
  f.charset = 134;
  f.out_precision = 3;
  f.clip_precision = 2;
  f.quality = 1;
  f.pitch_and_family = 0x22;
  // Leftovers of an earlier, longer face behind the NUL.
  f.face_raw[kFaceGbk.size() + 2] = 'x';
  // A font rebuilt from its face name alone would lose these bytes, so they show whether the raw
  // field is preserved.
  f.face_raw[31] = 0x7F;
  return f;
}

// Fills what the units have in common; the geometry is left, top, width, height. Units start out
// visible, and the callers replace flags, cursor and events where theirs differ.
UnitRecord unit(uint32_t id, UnitKind kind, std::string name, std::array<int32_t, 4> geometry, KindData data) {
  UnitRecord u;
  u.id = id;
  u.kind = static_cast<uint32_t>(kind);
  u.name = std::move(name);
  u.left = geometry[0];
  u.top = geometry[1];
  u.width = geometry[2];
  u.height = geometry[3];
  u.flags = kFlagVisible;
  u.data = std::move(data);
  return u;
}

UnitRecord window_unit() {
  WindowData w;
  w.words = {0, 1, 0x00606060, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0};
  w.title = kTitleGbk;
  UnitRecord u = unit(kWindowOwnUnit, UnitKind::Window, "", {50, 50, 1112, 758}, w);
  u.events = {{0, 0}, {2, 0}, {3, 0}};
  return u;
}

UnitRecord label_unit() {
  LabelData d;
  d.words = {0, 8, 0,          0x00808080, 0x00FFFFFF, 0x00808080, 0x00FFFFFF, 0,
             1, 0, 0x00808080, 0x00FFFFFF, 0x00808080, 1,          1,          0};
  d.font = label_font();
  d.caption = "00";
  // The negative top, like the negative event numbers below, makes sure that these fields are
  // handled as signed.
  UnitRecord u = unit(kLabelId, UnitKind::Label, "label_H", {0, -11, 223, 160}, d);
  u.cursor = kCursorHand;
  u.events = {{-1, 0}, {-3, 0}};
  return u;
}

UnitRecord button_unit(uint32_t id, uint32_t png_size) {
  GraphicButtonData d;
  d.words = {0, 0, 0xFF000000};
  d.slots[0] = png_stub(300, 100, png_size);
  d.slots[1] = png_stub(300, 100, png_size);
  UnitRecord u = unit(id, UnitKind::GraphicButton, "button_start", {77, 1, 300, 100}, d);
  u.cursor = kCursorHand;
  u.events = {{0, 0}};
  return u;
}

UnitRecord timer_unit() {
  UnitRecord u = unit(kTimerId, UnitKind::Timer, "timer0", {1024, 512, 56, 48}, NoKindData{});
  // Clears the visible flag that unit() has set.
  u.flags = 0;
  u.events = {{0, 0}};
  return u;
}

// Further units for the full-size image: buttons first, then frames, edit
// boxes and more buttons in turn.
UnitRecord extra_unit(uint32_t i, const Shape& shape) {
  const uint32_t id = 0x16011000 + i;
  const std::string name = "unit" + std::to_string(i);
  const uint32_t png_size = shape.png_size;
  // The turn follows i itself and does not restart after the leading buttons. With extra_buttons =
  // 4, units 0 to 3 are buttons, 4 is an edit box (4 % 3 = 1), 5 a button and 6 a frame.
  switch (i < shape.extra_buttons ? 2 : i % 3) {
    case 0:
      return unit(id, UnitKind::ShapeBox, name, {120, 176, 928, 162},
                  ShapeBoxData{{0, 0, 0, 1, 1, 0x00FFFFFF, 0xFF000000}});
    case 1: {
      EditBoxData e;
      e.set_text_colour(0x000080FF);
      UnitRecord u = unit(id, UnitKind::EditBox, name, {0, -11, 223, 160}, e);
      u.flags = kFlagEditBox;
      return u;
    }
    default: {
      UnitRecord u = button_unit(id, png_size);
      u.name = name;
      return u;
    }
  }
}

// Makes repeatable data without storing any: seed 1 gives 1, 8, 15 and so on, wrapping at 256.
// Sets made with seeds 1 and 9 differ at every position, so mixing up the two shows.
std::vector<uint8_t> byte_set(uint32_t size, uint8_t seed) {
  std::vector<uint8_t> out(size);
  for (uint32_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

}  // namespace

// Gives a PNG signature and a header chunk with a correct checksum, 33 bytes in all, which is
// enough to read the dimensions from. There is no pixel data, so it cannot be decoded as a
// picture. A size below 33 still returns the 33 bytes; a larger one is filled up with 0xAB.
std::vector<uint8_t> png_stub(uint32_t width, uint32_t height, uint32_t size) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  u32be(png, 13);
  // A PNG checksum covers the chunk's type and data but not its length, so the start is remembered
  // after the length is written.
  const size_t type_at = png.size();
  for (char c : std::string_view("IHDR")) png.push_back(static_cast<uint8_t>(c));
  u32be(png, width);
  u32be(png, height);
  for (uint8_t b : {8, 2, 0, 0, 0}) png.push_back(b);
  u32be(png, static_cast<uint32_t>(crc32(0, png.data() + type_at, static_cast<uInt>(png.size() - type_at))));
  if (png.size() < size) png.resize(size, 0xAB);
  return png;
}

UnitTable unit_table(const Shape& shape) {
  UnitTable t;
  t.window_id = kWindowId;
  t.opaque_08 = 0x11405F10;
  t.opaque_0c = 0x027A0A84;
  t.word_10 = 0x19010003;
  // These four keep the indices 0 to 3 whatever the shape; the extra units follow from index 4.
  t.units = {window_unit(), label_unit(), button_unit(kButtonId, shape.png_size), timer_unit()};
  for (uint32_t i = 0; i < shape.extra_units; ++i) t.units.push_back(extra_unit(i, shape));
  return t;
}

// Operand positions of the seven 5-byte instructions in program_image(): 1, then 5 further each
// time, up to 1 + 6 * 5 = 31. Inserting or reordering an instruction there moves them.
CodeSites code_sites() { return CodeSites{1, 6, 11, 16, 21, 26, 31}; }

ProgramImage program_image(const Shape& shape) {
  // The text "00" occurs twice, once named and once unnamed, and one text is empty, so that
  // constants cannot be told apart by their value alone.
  const std::vector<Constant> constants = {
      {Constant::Kind::Text, "DigitsText00", "00", 0, {}},
      {Constant::Kind::Number, "", "", 54, {}},
      {Constant::Kind::Text, "EmptyText", "", 0, {}},
      {Constant::Kind::ByteSet, "FontData", "", 0, byte_set(shape.byte_set_size, 1)},
      {Constant::Kind::Text, "", "00", 0, {}},
      {Constant::Kind::ByteSet, "Sound", "", 0, byte_set(shape.byte_set_size, 9)},
  };
  const std::vector<std::pair<std::string, std::string>> dll_names = {{"", "AddFontResourceA"},
                                                                      {"kernel32", "GetLocalTime"}};
  const ConstLayout consts = layout_constants(constants, dll_names);

  // Routines first, then the service thunks of a routine directory.
  const CodeSites sites = code_sites();
  bytes::ByteWriter code;
  const std::vector<std::pair<uint8_t, uint32_t>> instructions = {
      {kPushImm32, consts.offsets[0]},
      {kMovEaxMem32, kGlobalOffset},
      {kPushImm32, 0},
      {kPushImm32, kLabelId},
      {kMovEaxImm32, 1},
      {kMovEaxImm32, 1},
      {kPushImm32, static_cast<uint32_t>(UnitKind::Window)},
  };
  for (const auto& [opcode, operand] : instructions) {
    code.u8(opcode);
    code.u32le(operand);
  }
  code.u8(kRet);
  const CodeSegmentLayout thunks = write_routine_directory({});
  // Taken before the thunks are appended: 7 * 5 bytes of instructions and the return put them at
  // 36.
  const auto thunks_at = static_cast<uint32_t>(code.offset());
  code.bytes(thunks.code);

  Segment code_segment{std::string(kCodeSegment), kSegmentPresent | kSegmentCode, 0, true, code.take(), {}, 0, 0, {}};
  // The size is known only now that the bytes have been moved into the segment; the initialiser
  // above left it at 0.
  code_segment.size = static_cast<uint32_t>(code_segment.data.size());
  // Out of site order: the routine reference is listed behind the others.
  code_segment.relocations = {
      CodeRelocation{sites.const_text, RelocationKind::Const}.encode(),
      CodeRelocation{sites.var_global, RelocationKind::Var}.encode(),
  };
  for (uint32_t entry : thunks.relocations) {
    auto r = CodeRelocation::decode(entry);
    // The thunks' sites count from the start of their own code, so each is shifted by thunks_at:
    // site 2 would become 38. The kind stays as it was.
    code_segment.relocations.push_back(CodeRelocation{r.site + thunks_at, r.kind}.encode());
  }
  code_segment.relocations.push_back(CodeRelocation{sites.code_routine, RelocationKind::Code}.encode());

  const auto stored = [](std::string_view name, std::vector<uint8_t> data) {
    Segment s{
        std::string(name), kSegmentPresent, static_cast<uint32_t>(data.size()), true, std::move(data), {}, 0, 0, {}};
    return s;
  };
  // Has a size but no bytes, because variables take up room only in the running program.
  Segment var{std::string(kVarSegment),
              kSegmentPresent | kSegmentWritable | kSegmentNotStored,
              kVarSize,
              false,
              {},
              {},
              0,
              kNoStoredData,
              {}};

  RelocationGroups groups;
  // The other three sites are in the code segment's own relocation list; these four are recorded
  // only here, one site in each list.
  groups.groups = {{{sites.unit_id}, {sites.dll_index}, {sites.library_number}, {sites.kind_number}}};

  ProgramImage img;
  img.header.field_2c = static_cast<uint32_t>(dll_names.size());
  img.header.field_38 = 1;
  img.libraries = {
      {"krnln", "d09f2340818511d396f6aaf844c7e325", "5", "7", "core"},
      {"iext", "27bb20fdd3e145e4bee3db39ddd6e64c", "2", "0", "interface"},
  };
  // The offsets and the names are matched by index, so layout_constants() must have been given
  // this same list in this same order.
  for (size_t i = 0; i < dll_names.size(); ++i)
    img.dll_commands.push_back(DllCommand{consts.dll_library_offsets[i], consts.dll_function_offsets[i],
                                          dll_names[i].first, dll_names[i].second});
  img.segments = {stored(kConstSegment, consts.data),
                  stored(kFormSegment, write_unit_table(unit_table(shape))),
                  stored(kHelpSegment, std::vector<uint8_t>(kSegmentHeaderSize)),
                  std::move(code_segment),
                  std::move(var),
                  make_relocation_segment(groups)};
  // The position depends on the segments laid out before it, so the list has to be complete by
  // now. The entry is the first byte of the code, where the instructions above begin.
  img.header.entry_routine = *planned_data_offset(img, kCodeSegment);
  // Like the first-segment word: the const header, which has no relocations.
  img.header.field_54 = *planned_data_offset(img, kConstSegment) - kSegmentHeaderSize;
  return img;
}

}  // namespace image::fixture
