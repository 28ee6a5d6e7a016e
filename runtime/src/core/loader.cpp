/*
 * Turns the bytes of a program image into a LoadedProgram, or into a LoadError at the first thing
 * that is wrong. load_program checks the library list, binds the DLL commands, resolves each
 * routine by name, then finds the entry routine and reads the units, and last sets up variables
 * and constants. The order matters: the entry routine and the units' event handlers are given as
 * code offsets, which are looked up in the routine map filled just before.
 */
#include "loader.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "image/error.h"
#include "image/routine_directory.h"

namespace runtime {

namespace {

using LoadResult = bytes::Expected<LoadedProgram, LoadError>;

// The support libraries, each at the position by which the image numbers it.
constexpr std::array<std::string_view, 4> kLibraries = {"krnln", "iext", "EThread", "shell"};

// Library and function must both match the image's spelling exactly, letter case included.
struct DllName {
  std::string_view library;
  std::string_view function;
  DllFunction bound;
};
// An empty library name leaves the choice of library to us; on Linux these
// are our own functions, not a system library's.
constexpr std::array<DllName, 3> kDllFunctions = {{
    {"", "AddFontResourceA", DllFunction::AddFontResource},
    {"", "RemoveFontResourceA", DllFunction::RemoveFontResource},
    {"kernel32", "GetLocalTime", DllFunction::GetLocalTime},
}};

using Failure = bytes::Unexpected<LoadError>;

Failure fail(LoadErrorCode code, std::string message) { return Failure{{code, std::move(message), std::nullopt}}; }

// The members of a braced list are initialised from left to right, so the message is copied out of
// the error before the error is moved away.
Failure damaged(image::Error e) {
  return Failure{{LoadErrorCode::DamagedImage, "damaged program image: " + e.message, std::move(e)}};
}

// A name missing from kLibraries is an unknown library; a known name in the wrong place, such as
// iext at position 0, is a list error. Positions matter because the image refers to libraries by
// number.
std::optional<Failure> check_libraries(const image::ProgramImage& img) {
  for (size_t i = 0; i < img.libraries.size(); ++i) {
    const auto& name = img.libraries[i].name;
    if (std::find(kLibraries.begin(), kLibraries.end(), name) == kLibraries.end())
      return fail(LoadErrorCode::UnknownLibrary, "unknown support library \"" + name + "\"");
    if (i >= kLibraries.size() || name != kLibraries[i])
      return fail(LoadErrorCode::LibraryList, "support library \"" + name + "\" at position " + std::to_string(i) +
                                                  " (expected krnln, iext, EThread, shell)");
  }
  // A longer list has already failed in the loop, at position 4 at the latest, so this catches a
  // list that is too short or empty.
  if (img.libraries.size() != kLibraries.size())
    return fail(LoadErrorCode::LibraryList, "library list has " + std::to_string(img.libraries.size()) +
                                                " entries (expected krnln, iext, EThread, shell)");
  return std::nullopt;
}

// Bindings are appended in the image's order, since call_dll uses the command's index to find
// them.
std::optional<Failure> bind_dll_commands(const image::ProgramImage& img, SystemServices& system,
                                         std::vector<DllBinding>& out) {
  for (const auto& cmd : img.dll_commands) {
    DllBinding binding{system.bind_dll_command(cmd.library, cmd.function)};
    auto found = std::find_if(kDllFunctions.begin(), kDllFunctions.end(),
                              [&](const DllName& d) { return d.library == cmd.library && d.function == cmd.function; });
    // Either binding is enough, and both may be set; loading fails only when neither the system
    // nor our table knows the command.
    if (!binding.system && found == kDllFunctions.end())
      return fail(LoadErrorCode::UnboundDllCommand,
                  "cannot bind DLL command \"" + cmd.function + "\" of library \"" + cmd.library + "\"");
    if (found != kDllFunctions.end()) binding.own = found->bound;
    out.push_back(std::move(binding));
  }
  return std::nullopt;
}

// The reader has checked the unit kinds and that the window's own unit ID
// comes first; what it cannot know is what a binding or that unit must be.
std::optional<Failure> check_units(const image::UnitTable& table, const std::map<uint32_t, Routine>& routines) {
  if (table.units[0].kind != static_cast<uint32_t>(image::UnitKind::Window))
    return fail(LoadErrorCode::NoWindowUnit, "unit table: the unit listed first is not a window");
  for (const auto& u : table.units)
    for (const auto& b : u.events)
      if (!routines.contains(b.handler))
        return fail(LoadErrorCode::NotARoutine, "event " + std::to_string(b.event) + " of unit " + image::hex(u.id) +
                                                    " points at no routine (code offset " + image::hex(b.handler) +
                                                    ")");
  return std::nullopt;
}

}  // namespace

// The bytes must outlive the returned program, which keeps reading its constants from them.
LoadResult load_program(std::span<const uint8_t> bytes, const RoutineResolver& resolver, SystemServices& system) {
  // The reader has checked the segment chain (every segment present), the
  // code relocations and the DLL command names.
  auto img = image::read_program_image(bytes, image::SegmentBytes::InPlace);
  if (!img) return damaged(img.error());
  LoadedProgram p;
  p.image = std::move(img.value());

  if (auto e = check_libraries(p.image)) return *e;
  if (auto e = bind_dll_commands(p.image, system, p.dll)) return *e;

  const image::Segment& code = *p.image.segment(image::kCodeSegment);
  auto directory = image::read_routine_directory(code.stored_bytes(), code.relocations);
  if (!directory) return damaged(directory.error());
  for (const auto& entry : directory.value()) {
    // Without a resolver the first routine listed fails as unbound.
    Routine r = resolver ? resolver(entry.name) : nullptr;
    if (!r) return fail(LoadErrorCode::UnboundRoutine, "cannot bind routine \"" + entry.name + "\"");
    // Keyed by code offset, the form in which the entry point and event bindings name a routine.
    p.routines.emplace(entry.offset, r);
  }

  auto entry = image::entry_code_offset(p.image);
  if (!entry) return damaged(entry.error());
  auto it = p.routines.find(entry.value());
  if (it == p.routines.end())
    return fail(LoadErrorCode::NotARoutine,
                "the entry routine (code offset " + image::hex(entry.value()) + ") is not a routine");
  p.entry = it->second;

  auto units = image::read_unit_table(p.image.segment(image::kFormSegment)->stored_bytes());
  if (!units) return damaged(units.error());
  p.units = std::move(units.value());
  if (auto e = check_units(p.units, p.routines)) return *e;

  // Variables start as zeros, as many bytes as the segment's declared size.
  p.var.assign(p.image.segment(image::kVarSegment)->size, 0);
  // Constants are read in place, in the image, which outlives the program.
  p.const_data = p.image.segment(image::kConstSegment)->stored_bytes();
  return p;
}

}  // namespace runtime
