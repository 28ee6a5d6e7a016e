/*
 * Turns a parsed program image into a tree of Report maps and lists, and separately checks it for
 * consistency. dump_image builds one section per part of the image through the helpers above it;
 * where the entry, the relocation groups or the unit table cannot be read, the error takes that
 * section's place and the other sections still appear. verify_image runs related checks but stops
 * at the first error, and otherwise returns a one-line summary. Names stored as GBK pass through
 * text(), and handler offsets are matched to routine names through a map read from the code
 * segment.
 */
#include "dump.h"

#include <array>
#include <map>

#include "bytes/byte_reader.h"
#include "image/routine_directory.h"
#include "image/unit_table.h"
#include "text/gbk_text.h"

namespace qhimage {

namespace {

using image::UnitKind;

// Holds the kinds that have a printable name; kind_name searches it by value, so the order of the
// rows does not matter.
constexpr std::array<std::pair<UnitKind, const char*>, 7> kKindNames = {{
    {UnitKind::Window, "window"},
    {UnitKind::EditBox, "edit box"},
    {UnitKind::ShapeBox, "shape box"},
    {UnitKind::Label, "label"},
    {UnitKind::Timer, "timer"},
    {UnitKind::GraphicButton, "graphic button"},
    {UnitKind::TransparentLabel, "transparent label"},
}};

// Indexed by the low three bits of a relocation entry, so the order is fixed: an entry of 0x1002
// has 2 in those bits and counts as "var".
constexpr std::array<const char*, 4> kRelocationKinds = {"service", "const", "var", "code"};
// Matched by position to the groups that check_relocation_groups returns; reordering either side
// would mislabel the sites.
constexpr std::array<const char*, 4> kGroupNames = {"unit IDs", "DLL command indexes", "library numbers",
                                                    "kind numbers"};

// Takes the raw number instead of a UnitKind, because a record may hold a value that the enum does
// not list; such a value gives "unknown".
std::string kind_name(uint32_t kind) {
  for (const auto& [k, name] : kKindNames)
    if (static_cast<uint32_t>(k) == kind) return name;
  return "unknown";
}

// Stands in for a whole section that could not be read, so a reader of the dump finds the reason
// where the data would have been.
Report error_report(const image::Error& e) {
  return Report::map().add("error", Report::text(e.message)).add("offset", Report::hex(e.offset));
}

// The dereference relies on the Escape policy, which always yields a result; with Refuse it could
// be empty. Inside this function text:: still means the namespace, since a name before :: is never
// looked up as a function.
Report text(std::string_view gbk) { return Report::text(*text::gbk_to_utf8(gbk, text::Unconvertible::Escape)); }

Report words(std::span<const uint32_t> values) {
  Report r = Report::list();
  for (uint32_t v : values) r.push(Report::hex(v));
  return r;
}

// Values are printed as stored, in hex, except field_2c, which is a count and appears in decimal.
Report header_report(const image::ImageHeader& h) {
  return Report::map()
      .add("first_segment", Report::hex(h.first_segment))
      .add("field_28", Report::hex(h.field_28))
      .add("dll_command_count", Report::number(h.field_2c))
      .add("field_30", Report::hex(h.field_30))
      .add("field_34", Report::hex(h.field_34))
      .add("field_38", Report::hex(h.field_38))
      .add("entry_routine", Report::hex(h.entry_routine))
      .add("const_header", Report::hex(h.const_header))
      .add("form_header", Report::hex(h.form_header))
      .add("help_header", Report::hex(h.help_header))
      .add("code_header", Report::hex(h.code_header))
      .add("var_header", Report::hex(h.var_header))
      .add("field_54", Report::hex(h.field_54));
}

Report libraries_report(const image::ProgramImage& img) {
  Report r = Report::list();
  for (const auto& lib : img.libraries)
    r.push(Report::map()
               .add("name", text(lib.name))
               .add("guid", text(lib.guid))
               .add("version", text(lib.major + "." + lib.minor))
               .add("description", text(lib.description)));
  return r;
}

Report dll_report(const image::ProgramImage& img) {
  Report r = Report::list();
  for (const auto& c : img.dll_commands)
    r.push(Report::map()
               .add("library", text(c.library))
               .add("function", text(c.function))
               .add("library_name_offset", Report::hex(c.library_name_offset))
               .add("function_name_offset", Report::hex(c.function_name_offset)));
  return r;
}

// @reloc1 states 4 bytes fewer than it stores.
int64_t stated_stored_size(const image::Segment& s) {
  // Signed, so the subtraction cannot wrap. A relocation segment storing 4096 bytes is reported as
  // 4092, while one with fewer than four bytes keeps its real size instead of going negative.
  const auto stored = static_cast<int64_t>(s.data.size());
  return s.name == image::kRelocSegment && stored >= 4 ? stored - 4 : stored;
}

Report segments_report(const image::ProgramImage& img) {
  Report r = Report::list();
  for (const auto& s : img.segments) {
    // Eight counters cover every value that three bits can take, so the index e & 7 stays inside
    // the array whatever the entry holds.
    std::array<int64_t, 8> by_kind{};
    for (uint32_t e : s.relocations) ++by_kind[e & 7];
    Report kinds = Report::map();
    // Only the four named kinds are listed, and those with no entries are left out. The
    // "relocations" total below counts every entry, whatever its kind.
    for (size_t k = 0; k < kRelocationKinds.size(); ++k)
      if (by_kind[k]) kinds.add(kRelocationKinds[k], Report::number(by_kind[k]));
    r.push(Report::map()
               .add("name", Report::text(s.name))
               .add("header", Report::hex(s.header_offset))
               .add("flags", Report::hex(s.flags))
               .add("size", Report::number(s.size))
               .add("stored_size", Report::number(stated_stored_size(s)))
               .add("stored_bytes", Report::number(static_cast<int64_t>(s.data.size())))
               .add("data_offset", Report::hex(s.data_offset))
               .add("relocations", Report::number(static_cast<int64_t>(s.relocations.size())))
               .add("relocations_by_kind", std::move(kinds)));
  }
  return r;
}

Report groups_report(const image::ProgramImage& img) {
  auto groups = image::check_relocation_groups(img);
  if (!groups) return error_report(groups.error());
  Report r = Report::list();
  for (size_t g = 0; g < groups->groups.size(); ++g)
    r.push(Report::map().add("group", Report::text(kGroupNames[g])).add("sites", words(groups->groups[g])));
  return r;
}

// "300x100 PNG, 1234 bytes" from the IHDR chunk, or what the slot holds.
Report png_report(const std::vector<uint8_t>& png) {
  if (png.empty()) return Report::text("empty");
  static constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The first 24 bytes are read as three runs of eight: the signature, then the chunk's length and
  // type, then width and height.
  bytes::ByteReader r(png);
  auto signature = r.bytes(8);
  auto chunk = r.bytes(8);
  auto size = r.bytes(8);
  // PNG stores numbers with the high byte first: 00 00 01 2C gives 0x012C, which is 300. Widening
  // to uint32_t before the shift matters, as a plain byte would be promoted to int and a high bit
  // moved by 24 would land in the sign.
  const auto be = [](std::span<const uint8_t> b) {
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  };
  const std::string length = "(" + std::to_string(png.size()) + " bytes)";
  // Testing size alone covers all three reads, since data too short for an earlier run is too
  // short for the last one. It must come first, because the comparisons after it dereference
  // signature and chunk. The type is compared from byte 4, past the chunk's length.
  if (!size || !std::equal(kSignature.begin(), kSignature.end(), signature->begin()) ||
      !std::equal(chunk->begin() + 4, chunk->end(), "IHDR"))
    return Report::text("not a PNG " + length);
  return Report::text(std::to_string(be(size->first(4))) + "x" + std::to_string(be(size->subspan(4))) + " PNG " +
                      length);
}

Report font_report(const image::LogFont& f) {
  return Report::map()
      .add("face", text(f.face))
      .add("weight", Report::number(f.weight))
      .add("points", Report::number(f.points()))
      .add("height", Report::number(f.height))
      .add("charset", Report::number(f.charset));
}

Report kind_data_report(const image::KindData& data) {
  // std::visit needs an overload for every alternative of KindData, so a new kind of data must get
  // its own operator() here before this compiles.
  struct Visitor {
    Report operator()(const image::NoKindData&) const { return Report::text("defaults (no kind data)"); }
    Report operator()(const image::WindowData& d) const {
      return Report::map()
          .add("title", text(d.title))
          .add("ground_colour", Report::hex(d.ground()))
          .add("words", words(d.words));
    }
    Report operator()(const image::LabelData& d) const {
      return Report::map()
          .add("caption", text(d.caption))
          .add("font", font_report(d.font))
          .add("alignment", Report::number(d.alignment()))
          .add("words", words(d.words));
    }
    Report operator()(const image::TransparentLabelData& d) const {
      return Report::map()
          .add("caption", text(d.caption))
          .add("caption_colour", Report::hex(d.caption_colour))
          .add("font", font_report(d.font));
    }
    Report operator()(const image::EditBoxData& d) const {
      // Only the size is shown; the contents of raw are not interpreted.
      return Report::map().add("raw_bytes", Report::number(static_cast<int64_t>(d.raw.size())));
    }
    Report operator()(const image::ShapeBoxData& d) const { return Report::map().add("words", words(d.words)); }
    Report operator()(const image::GraphicButtonData& d) const {
      Report slots = Report::list();
      // Empty slots are reported too, so an entry's place in the list stays equal to its slot
      // index.
      for (const auto& slot : d.slots) slots.push(png_report(slot));
      return Report::map().add("words", words(d.words)).add("slots", std::move(slots));
    }
  };
  return std::visit(Visitor{}, data);
}

// Maps code offsets to routine names. Without a code segment or a readable directory the map is
// empty, and callers then print bare offsets instead of failing.
std::map<uint32_t, std::string> routine_names(const image::ProgramImage& img) {
  std::map<uint32_t, std::string> out;
  const image::Segment* code = img.segment(image::kCodeSegment);
  if (!code) return out;
  auto routines = image::read_routine_directory(code->data, code->relocations);
  // If two routines share an offset, the later one's name replaces the earlier.
  if (routines)
    for (const auto& r : *routines) out[r.offset] = r.name;
  return out;
}

Report unit_report(const image::UnitRecord& u, const std::map<uint32_t, std::string>& routines) {
  Report events = Report::list();
  for (const auto& e : u.events) {
    Report binding = Report::map().add("event", Report::number(e.event)).add("handler", Report::hex(e.handler));
    // A name is added only when the handler is exactly a routine's start; an offset inside a
    // routine finds nothing and stays a bare number.
    if (auto it = routines.find(e.handler); it != routines.end()) binding.add("routine", Report::text(it->second));
    events.push(std::move(binding));
  }
  return Report::map()
      .add("id", Report::hex(u.id))
      .add("kind", Report::text(kind_name(u.kind)))
      .add("name", text(u.name))
      .add("container", Report::hex(u.container))
      .add("left", Report::number(u.left))
      .add("top", Report::number(u.top))
      .add("width", Report::number(u.width))
      .add("height", Report::number(u.height))
      .add("visible", Report::flag(u.visible()))
      .add("flags", Report::hex(u.flags))
      .add("cursor", Report::number(u.cursor))
      .add("events", std::move(events))
      .add("kind_data", kind_data_report(u.data));
}

Report unit_table_report(const image::ProgramImage& img) {
  const image::Segment* form = img.segment(image::kFormSegment);
  auto table = image::read_unit_table(form->data);
  if (!table) return error_report(table.error());
  // Read once and shared by all the units, so the directory is not parsed again for each record.
  const auto routines = routine_names(img);
  Report units = Report::list();
  for (const auto& u : table->units) units.push(unit_report(u, routines));
  return Report::map().add("window_id", Report::hex(table->window_id)).add("units", std::move(units));
}

Report entry_report(const image::ProgramImage& img) {
  auto entry = image::entry_code_offset(img);
  if (!entry) return error_report(entry.error());
  // The offset is reported even when no routine starts there; the name is only an addition.
  Report r = Report::map().add("code_offset", Report::hex(*entry));
  const auto routines = routine_names(img);
  if (auto it = routines.find(*entry); it != routines.end()) r.add("routine", Report::text(it->second));
  return r;
}

}  // namespace

// The sections do not depend on each other's results; entry_report and unit_table_report each read
// the routine names for themselves.
Report dump_image(const image::ProgramImage& img) {
  return Report::map()
      .add("header", header_report(img.header))
      .add("entry", entry_report(img))
      .add("libraries", libraries_report(img))
      .add("dll_commands", dll_report(img))
      .add("segments", segments_report(img))
      .add("relocation_groups", groups_report(img))
      .add("unit_table", unit_table_report(img));
}

// Returns the first error met, in the order relocations, groups, entry, unit table, handlers. The
// results of the earlier checks are kept because the summary at the end counts them.
bytes::Expected<std::string, image::Error> verify_image(const image::ProgramImage& img) {
  auto relocations = image::check_code_relocations(img);
  if (!relocations) return bytes::unexpected(relocations.error());
  auto groups = image::check_relocation_groups(img);
  if (!groups) return bytes::unexpected(groups.error());
  auto entry = image::entry_code_offset(img);
  if (!entry) return bytes::unexpected(entry.error());
  const image::Segment& code = *img.segment(image::kCodeSegment);
  auto table = image::read_unit_table(img.segment(image::kFormSegment)->data);
  if (!table) return bytes::unexpected(table.error());
  for (const auto& u : table->units)
    for (const auto& e : u.events)
      if (e.handler >= code.data.size())
        return bytes::unexpected(image::Error{image::ErrorCode::BadRecord, 0,
                                              "unit table: record " + image::hex(u.id) + ": handler " +
                                                  image::hex(e.handler) + " of event " + std::to_string(e.event) +
                                                  " lies outside the code"});
  // Sites are added up over all groups, so groups of 3, 0, 2 and 1 sites are summed up as 6.
  size_t sites = 0;
  for (const auto& g : groups->groups) sites += g.size();
  return std::to_string(img.segments.size()) + " segments, " + std::to_string(img.libraries.size()) + " libraries, " +
         std::to_string(img.dll_commands.size()) + " DLL commands, " + std::to_string(relocations->size()) +
         " code relocations, " + std::to_string(sites) + " group sites, " + std::to_string(table->units.size()) +
         " units";
}

}  // namespace qhimage
