/*
 * Builds complete program images in memory and connects the routine names in them to test
 * functions. The unit builders fill records, and build_image lays out the routine directory,
 * units, constants and segments and writes them as one byte vector. Routines keeps its bodies in
 * file-level arrays behind a fixed pool of native functions, so two live Routines objects would
 * share and clear the same state. A test defines its routines, passes the image and the resolver
 * to a program, and uses Services inside the bodies to call back through the service table.
 */
#include "test_program.h"

#include <array>
#include <cstring>
#include <set>
#include <cstdlib>
#include <zlib.h>

#include "bytes/byte_writer.h"
#include "image/routine_directory.h"

namespace runtime::test {

namespace {

// The window's own unit has no name; others are named from the low 16 bits of their id in decimal,
// so 0x1601013F becomes "unit319". Ids that differ only in their high half get the same name.
// Units start visible, and builders that need other flags change them afterwards.
image::UnitRecord record(uint32_t id, image::UnitKind kind, Rect r, image::KindData data) {
  image::UnitRecord u;
  u.id = id;
  u.kind = static_cast<uint32_t>(kind);
  u.name = id == kWindowUnit ? "" : "unit" + std::to_string(id & 0xFFFF);
  u.left = r.x;
  u.top = r.y;
  u.width = r.w;
  u.height = r.h;
  u.flags = image::kFlagVisible;
  u.data = std::move(data);
  return u;
}

const std::map<std::string, std::string> kGuids = {
    {"krnln", "d09f2340818511d396f6aaf844c7e325"},
    {"iext", "27bb20fdd3e145e4bee3db39ddd6e64c"},
    {"EThread", "5F99C1642A2F4e03850721B4F5D7C3F8"},
    {"shell", "52F260023059454187AF826A3C07AF2A"},
};

// The trampolines: one native function per slot, each calling its body.
constexpr size_t kSlots = 32;
// Bodies live outside any object because a plain function pointer cannot carry captures. Each
// trampoline reads its entry at call time, so replacing a body also changes what an address handed
// out earlier does.
std::array<Body, kSlots> g_bodies;
std::map<std::string, size_t> g_slot_of;

template <size_t N>
int32_t trampoline(const RoutineContext* ctx, int32_t w1, int32_t w2, int32_t w3) {
  // Calling an empty std::function would throw, so a slot without a body returns 0.
  return g_bodies[N] ? g_bodies[N](*ctx, w1, w2, w3) : 0;
}
// The index pack expands to one instantiation per slot, giving every entry its own address:
// element 3 is trampoline<3>, which runs g_bodies[3].
template <size_t... N>
constexpr std::array<Routine, kSlots> make_trampolines(std::index_sequence<N...>) {
  return {&trampoline<N>...};
}
constexpr std::array<Routine, kSlots> kTrampolines = make_trampolines(std::make_index_sequence<kSlots>{});

// PNG stores its integers with the high byte first, so 3 is written as 00 00 00 03.
void u32be(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The length counts the body alone, while the CRC covers type and body but not the length. type_at
// marks where the CRC's range starts, which works because nothing is appended between it and the
// CRC.
void png_chunk(std::vector<uint8_t>& out, std::string_view type, const std::vector<uint8_t>& body) {
  u32be(out, static_cast<uint32_t>(body.size()));
  const size_t type_at = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), body.begin(), body.end());
  u32be(out, static_cast<uint32_t>(crc32(0, out.data() + type_at, static_cast<uInt>(out.size() - type_at))));
}

}  // namespace

UnitSpec window_unit(Rect screen_rect, Colour ground) {
  image::WindowData w;
  w.set_ground(ground);
  w.title = "\xC7\xE0\xBA\xCC";  // 青禾
  return UnitSpec{record(kWindowUnit, image::UnitKind::Window, screen_rect, w), {}};
}

UnitSpec label(uint32_t id, Rect r, std::string caption, uint32_t align_word) {
  image::LabelData d;
  d.words = {0, 8, 0,          0x00808080, 0x00FFFFFF, 0x00808080, 0x00FFFFFF, 0,
             1, 0, 0x00808080, 0x00FFFFFF, 0x00808080, align_word, 1,          0};
  d.font = image::LogFont::make("DejaVu Sans", 12, 700);
  d.caption = std::move(caption);
  return UnitSpec{record(id, image::UnitKind::Label, r, d), {}};
}

UnitSpec transparent_label(uint32_t id, Rect r, std::string caption, Colour colour) {
  image::TransparentLabelData d;
  d.caption_colour = colour;
  d.words = {0, 1, 0};
  d.font = image::LogFont::make("DejaVu Sans", 12, 700);
  d.caption = std::move(caption);
  return UnitSpec{record(id, image::UnitKind::TransparentLabel, r, d), {}};
}

UnitSpec edit_box(uint32_t id, Rect r) {
  UnitSpec s{record(id, image::UnitKind::EditBox, r, image::NoKindData{}), {}};
  // Added to the flags, so the visible bit set by record() stays.
  s.record.flags |= image::kFlagEditBox;
  return s;
}

UnitSpec shape_box(uint32_t id, Rect r) {
  return UnitSpec{
      record(id, image::UnitKind::ShapeBox, r, image::ShapeBoxData{{0, 0, 0, 1, 1, 0x00FFFFFF, 0xFF000000}}), {}};
}

UnitSpec button(uint32_t id, Rect r, std::array<std::vector<uint8_t>, 4> slots) {
  image::GraphicButtonData d;
  d.words = {0, 0, 0xFF000000};
  d.slots = std::move(slots);
  return UnitSpec{record(id, image::UnitKind::GraphicButton, r, d), {}};
}

UnitSpec timer(uint32_t id) {
  UnitSpec s{record(id, image::UnitKind::Timer, {0, 0, 10, 10}, image::NoKindData{}), {}};
  // Clears the visible bit that record() sets. The record carries no kind data and so no interval;
  // a test has to write one before the timer ticks.
  s.record.flags = 0;
  return s;
}

// The directory is written first because unit events store code offsets, not names. The header's
// offsets come last because they depend on the finished segment list.
std::vector<uint8_t> build_image(const ProgramSpec& design) {
  // Routine directory: the entry, every bound routine, the extras.
  std::vector<std::string> names = {design.entry};
  for (const auto& u : design.units)
    for (const auto& [event, name] : u.events) names.push_back(name);
  names.insert(names.end(), design.extra_routines.begin(), design.extra_routines.end());
  const image::CodeSegmentLayout code = image::write_routine_directory(names);
  std::map<std::string, uint32_t> offset_of;
  // A name that occurs more than once, such as one routine bound to two events, ends up with the
  // offset of its last occurrence.
  for (size_t i = 0; i < names.size(); ++i) offset_of[names[i]] = code.offsets[i];

  image::UnitTable table;
  table.window_id = kWindowId;
  for (const auto& u : design.units) {
    image::UnitRecord r = u.record;
    // The lookup cannot miss, since names was collected from these same events.
    for (const auto& [event, name] : u.events) r.events.push_back({event, offset_of.at(name)});
    table.units.push_back(r);
  }
  // Children are added in table order, so they keep the stacking order of the design. A container
  // of 0 means none, and an id that matches no unit is passed over silently.
  for (const auto& child : table.units)
    if (child.container)
      for (auto& c : table.units)
        if (c.id == child.container) c.children.push_back(child.id);

  const image::ConstLayout consts = image::layout_constants(design.constants, design.dll);
  auto stored = [](std::string_view name, uint32_t flags, std::vector<uint8_t> data) {
    image::Segment s;
    s.name = name;
    s.flags = flags;
    // The size must be read before data is moved away in the next statement.
    s.size = static_cast<uint32_t>(data.size());
    s.data = std::move(data);
    return s;
  };
  image::Segment code_segment = stored(image::kCodeSegment, image::kSegmentPresent | image::kSegmentCode, code.code);
  code_segment.relocations = code.relocations;
  // This segment has a size but no bytes in the image, so it is filled in by hand instead of
  // through stored().
  image::Segment var;
  var.name = image::kVarSegment;
  var.flags = image::kSegmentPresent | image::kSegmentWritable | image::kSegmentNotStored;
  var.size = 56;
  var.stored = false;
  var.data_offset = image::kNoStoredData;

  image::ProgramImage img;
  img.header.field_2c = static_cast<uint32_t>(design.dll.size());
  img.header.field_38 = 3;
  for (const auto& name : design.libraries) {
    auto guid = kGuids.find(name);
    img.libraries.push_back({name, guid == kGuids.end() ? std::string(32, '0') : guid->second, "1", "0", "test"});
  }
  for (size_t i = 0; i < design.dll.size(); ++i)
    img.dll_commands.push_back(
        {consts.dll_library_offsets[i], consts.dll_function_offsets[i], design.dll[i].first, design.dll[i].second});
  img.segments.push_back(stored(image::kConstSegment, image::kSegmentPresent, consts.data));
  img.segments.push_back(stored(image::kFormSegment, image::kSegmentPresent, image::write_unit_table(table)));
  img.segments.push_back(stored(image::kHelpSegment, image::kSegmentPresent, std::vector<uint8_t>(56)));
  img.segments.push_back(std::move(code_segment));
  img.segments.push_back(std::move(var));
  img.segments.push_back(image::make_relocation_segment({}));
  // An entry's place in the image is the start of the code segment's data plus its offset in the
  // directory. The plan is made from img, so all segments must have been added by now.
  img.header.entry_routine = *image::planned_data_offset(img, image::kCodeSegment) + offset_of.at(design.entry);
  img.header.field_54 = *image::planned_data_offset(img, image::kConstSegment) - image::kSegmentHeaderSize;
  return image::write_program_image(img);
}

// Repeats the layout that build_image makes, so the answer fits the image only while the design's
// constants and dll list are unchanged. An index out of range throws.
uint32_t constant_offset(const ProgramSpec& design, size_t i) {
  return image::layout_constants(design.constants, design.dll).offsets.at(i);
}

std::vector<uint8_t> solid_png(int32_t w, int32_t h, Colour c) {
  std::vector<uint8_t> raw;
  for (int32_t y = 0; y < h; ++y) {
    raw.push_back(0);  // filter: none
    // The colour is 0x00BBGGRR, so shifting by 0, 8 and 16 yields red, green, blue, the order PNG
    // wants: 0x00102030 gives 30 20 10.
    for (int32_t x = 0; x < w; ++x)
      for (int shift : {0, 8, 16}) raw.push_back(static_cast<uint8_t>(c >> shift));
  }
  // compress needs room for the worst case and then overwrites packed_size with the real length,
  // to which the buffer is cut.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  compress(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(packed_size);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  u32be(ihdr, static_cast<uint32_t>(w));
  u32be(ihdr, static_cast<uint32_t>(h));
  for (uint8_t b : {8, 2, 0, 0, 0}) ihdr.push_back(b);  // 8 bits, RGB
  png_chunk(png, "IHDR", ihdr);
  png_chunk(png, "IDAT", packed);
  png_chunk(png, "IEND", {});
  return png;
}

std::vector<uint8_t> silent_wav(int32_t ms) {
  const uint32_t rate = 8000;
  const uint32_t samples = rate * static_cast<uint32_t>(ms) / 1000;
  bytes::ByteWriter out;
  out.bytes(std::string_view("RIFF"));
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36. With one byte per sample, 250 ms is 2000 samples and the field
  // holds 2036.
  out.u32le(36 + samples);
  out.bytes(std::string_view("WAVEfmt "));
  out.u32le(16);
  out.u16le(1);     // PCM
  out.u16le(1);     // mono
  out.u32le(rate);  // samples per second
  out.u32le(rate);  // bytes per second
  out.u16le(1);     // block align
  out.u16le(8);     // bits
  out.bytes(std::string_view("data"));
  out.u32le(samples);
  out.zeros(samples);
  return out.take();
}

Routines::Routines() {
  g_slot_of.clear();
  for (auto& b : g_bodies) b = nullptr;
}

// Bodies often capture the test fixture, so they are dropped with this object. A native address
// kept beyond this point returns 0.
Routines::~Routines() {
  g_slot_of.clear();
  for (auto& b : g_bodies) b = nullptr;
}

void Routines::define(const std::string& name, Body body) {
  // The size is taken before the insertion, so new names get slots 0, 1, 2 and so on. A known name
  // keeps its slot and only its body is replaced.
  auto [it, fresh] = g_slot_of.try_emplace(name, g_slot_of.size());
  if (it->second >= kSlots) std::abort();  // more routines than trampolines: raise kSlots
  g_bodies[it->second] = std::move(body);
}

void Routines::define_standard_entry(const std::string& name) {
  define(name, [](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
    ctx.services->LoadWindow(kWindowId);
    ctx.services->RunMessageLoop();
    ctx.services->ExitProgram(0);
    return 0;
  });
}

// The lambda captures nothing and searches when called, so routines defined after the resolver was
// handed out are still found. An unknown name gives null.
RoutineResolver Routines::resolver() {
  return [](const std::string& name) -> Routine {
    auto it = g_slot_of.find(name);
    return it == g_slot_of.end() ? nullptr : kTrampolines[it->second];
  };
}

Routine Routines::address(const std::string& name) { return resolver()(name); }

// The result is an address held in an integer. The text is copied up to its first NUL and the
// block is then freed, so a block may be taken only once; null gives an empty string and frees
// nothing.
std::string Services::take_text(uint64_t block) const {
  auto* p = reinterpret_cast<char*>(static_cast<uintptr_t>(block));
  if (!p) return {};
  std::string s(p);
  s_.FreeMemory(p);
  return s;
}

std::string Services::read_text(uint32_t unit, Property p) const { return take_text(read(unit, p)); }

std::string Services::core_text(CoreCommand c, std::vector<Arg> args) const {
  return take_text(core(c, std::move(args)));
}

// Going through uint32_t keeps the upper half zero: -1 is passed as 0xFFFFFFFF, not sign-extended
// to 64 bits.
Arg int_arg(int32_t v) { return Arg{static_cast<uint32_t>(v), TypeCode::Int32}; }
Arg double_arg(double v) {
  uint64_t b;
  // Copies the bit pattern instead of converting the number: 1.5 travels as 0x3FF8000000000000,
  // and as_double reverses it.
  std::memcpy(&b, &v, sizeof b);
  return Arg{b, TypeCode::Double};
}
Arg date_arg(double v) { return Arg{double_arg(v).value, TypeCode::DateTime}; }
// Only the address is passed, so the text must outlive the command that reads it.
Arg text_arg(const char* text) { return Arg{reinterpret_cast<uintptr_t>(text), TypeCode::Text}; }
double as_double(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace runtime::test
