/*
 * Turns the bytes of a program image into a LoadedProgram, or into a message that says what
 * stopped it. load_program drives the rest: it parses the image, checks its relocations and
 * libraries, binds the DLL commands, then resolves each routine name into a map keyed by code
 * offset. The entry routine and the event handlers are looked up in that map, so it must be filled
 * before either is checked. The checking helpers return an empty string for success, and the first
 * failure ends the load.
 */
#include "loader.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "image/routine_directory.h"

namespace runtime {

namespace {

using LoadResult = bytes::Expected<LoadedProgram, std::string>;

// The support libraries, each at the position by which the image numbers it.
constexpr std::array<std::string_view, 4> kLibraries = {"krnln", "iext", "EThread", "shell"};

// One row of the table that bind_dll_commands searches. Both names are compared exactly, case
// included, so a row must spell them as the image does.
struct DllName {
  std::string_view library;
  std::string_view function;
  DllFunction bound;
};
// An empty library name leaves the choice of library to us; on Linux these
// are our own functions, not a system library's.
constexpr std::array<DllName, 4> kDllFunctions = {{
    {"", "AddFontResourceA", DllFunction::AddFontResource},
    {"", "RemoveFontResourceA", DllFunction::RemoveFontResource},
    {"kernel32", "GetLocalTime", DllFunction::GetLocalTime},
    // Answered from the program's settings (file, variables and options), on
    // Windows too: the system's reader knows only the file.
    {"kernel32", "GetPrivateProfileStringA", DllFunction::GetPrivateProfileString},
}};

// A unit whose kind is not listed here fails the load in check_units, so support for a new kind
// needs an entry here too.
constexpr std::array<image::UnitKind, 7> kKnownKinds = {
    image::UnitKind::Window, image::UnitKind::EditBox,       image::UnitKind::ShapeBox,        image::UnitKind::Label,
    image::UnitKind::Timer,  image::UnitKind::GraphicButton, image::UnitKind::TransparentLabel,
};

bytes::Unexpected<std::string> fail(std::string message) { return bytes::unexpected(std::move(message)); }

// A uint32_t never needs more than eight hex digits, so the text is 10 characters and fits buf
// with its end: 16 gives 0x00000010.
std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// The position counts as well as the name: EThread at position 1 is refused although it is known,
// because the image refers to a library by its number.
std::string check_libraries(const image::ProgramImage& img) {
  for (size_t i = 0; i < img.libraries.size(); ++i) {
    const auto& name = img.libraries[i].name;
    bool known = false;
    for (auto k : kLibraries) known = known || name == k;
    if (!known) return "unknown support library \"" + name + "\"";
    if (i >= kLibraries.size() || name != kLibraries[i])
      return "support library \"" + name + "\" at position " + std::to_string(i) + " (expected krnln, iext, EThread, shell)";
  }
  // Only a list that is too short can fail here, such as krnln and iext alone; a fifth entry has
  // already failed in the loop, whatever its name.
  if (img.libraries.size() != kLibraries.size())
    return "library list has " + std::to_string(img.libraries.size()) + " entries (expected krnln, iext, EThread, shell)";
  return {};
}

// Appends one binding for each command in the image's order, so the index in out is the DLL
// command index. A failure leaves out partly filled; load_program then drops the whole program.
std::string bind_dll_commands(const image::ProgramImage& img, Backend& backend, std::vector<DllBinding>& out) {
  for (const auto& cmd : img.dll_commands) {
    DllBinding binding{backend.bind_dll_command(cmd.library, cmd.function)};
    const DllName* found = nullptr;
    for (const auto& d : kDllFunctions)
      if (d.library == cmd.library && d.function == cmd.function) found = &d;
    // One of the two is enough. A command the backend cannot bind still loads if the table has a
    // row for it, and a command without a row loads if the backend binds it.
    if (!binding.system && !found)
      return "cannot bind DLL command \"" + cmd.function + "\" of library \"" + cmd.library + "\"";
    // Without a row, own keeps its default, GetLocalTime, which says nothing about the command;
    // the check above has made sure that system is set in that case.
    if (found) binding.own = found->bound;
    out.push_back(std::move(binding));
  }
  return {};
}

std::string check_units(const image::UnitTable& table, const std::map<uint32_t, Routine>& routines) {
  // The test for an empty table must come first, because the others read units[0].
  if (table.units.empty() || table.units[0].id != image::kWindowOwnUnit || table.units[0].kind != static_cast<uint32_t>(image::UnitKind::Window))
    return "unit table: the window's own unit does not come first";
  for (const auto& u : table.units) {
    bool known = false;
    // The kind is compared as a plain number because the image may hold a value that no enumerator
    // has.
    for (auto k : kKnownKinds) known = known || u.kind == static_cast<uint32_t>(k);
    if (!known) return "unit " + hex(u.id) + " has an unknown kind " + hex(u.kind);
    for (const auto& b : u.events)
      if (!routines.contains(b.handler))
        return "event " + std::to_string(b.event) + " of unit " + hex(u.id) + " points at no routine (code offset " +
               hex(b.handler) + ")";
  }
  return {};
}

}  // namespace

LoadResult load_program(std::span<const uint8_t> bytes, const RoutineResolver& resolver, Backend& backend) {
  auto img = image::read_program_image(bytes, image::SegmentBytes::InPlace);
  if (!img) return fail("damaged program image: " + img.error().message);
  LoadedProgram p;
  // The segment pointers below point into p.image, so the image is moved to its final place before
  // they are taken.
  p.image = std::move(img.value());

  if (auto relocs = image::check_code_relocations(p.image); !relocs)
    return fail("damaged program image: " + relocs.error().message);
  if (auto e = check_libraries(p.image); !e.empty()) return fail(e);
  if (auto e = bind_dll_commands(p.image, backend, p.dll); !e.empty()) return fail(e);

  const image::Segment* code = p.image.segment(image::kCodeSegment);
  const image::Segment* form = p.image.segment(image::kFormSegment);
  const image::Segment* konst = p.image.segment(image::kConstSegment);
  const image::Segment* var = p.image.segment(image::kVarSegment);
  // All four segments are required, even of a program that would have nothing to keep in one of
  // them.
  if (!code || !form || !konst || !var) return fail("damaged program image: a segment is missing");

  auto directory = image::read_routine_directory(code->stored_bytes(), code->relocations);
  if (!directory) return fail("damaged program image: " + directory.error().message);
  for (const auto& entry : directory.value()) {
    // An empty resolver counts as one that finds nothing: the first entry of the directory then
    // fails the load and is named in the message.
    Routine r = resolver ? resolver(entry.name) : nullptr;
    if (!r) return fail("cannot bind routine \"" + entry.name + "\"");
    p.routines.emplace(entry.offset, r);
  }

  auto entry = image::entry_code_offset(p.image);
  if (!entry) return fail("damaged program image: " + entry.error().message);
  // The offset must be exactly that of a routine's record; one that falls inside a routine is not
  // found.
  auto it = p.routines.find(entry.value());
  if (it == p.routines.end()) return fail("the entry routine (code offset " + hex(entry.value()) + ") is not a routine");
  p.entry = it->second;

  auto units = image::read_unit_table(form->stored_bytes());
  if (!units) return fail("damaged program image: " + units.error().message);
  p.units = std::move(units.value());
  if (auto e = check_units(p.units, p.routines); !e.empty()) return fail(e);

  // This is a separate writable copy, sized by the segment's declared size; bytes stored for the
  // segment are not copied into it.
  p.var.assign(var->size, 0);
  // Constants are read in place, in the image, which outlives the program.
  p.const_data = konst->stored_bytes();
  return p;
}

}  // namespace runtime
