// Loading a program image: read and check it, check its library list, bind
// its DLL commands and routines. Nothing of the image runs here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bytes/expected.h"
#include "image/program_image.h"
#include "image/unit_table.h"
#include "runtime/runtime.h"

namespace runtime {

// The Windows functions an image may declare, mapped to our own equivalents.
enum class DllFunction { AddFontResource, RemoveFontResource, GetLocalTime };

// A DLL command bound to the system's own function by the backend, or else
// to our equivalent.
struct DllBinding {
  DllCall system;
  DllFunction own = DllFunction::GetLocalTime;
};

struct LoadedProgram {
  image::ProgramImage image;
  image::UnitTable units;
  std::map<uint32_t, Routine> routines;  // by code offset of their record
  Routine entry = nullptr;
  std::vector<DllBinding> dll;          // by DLL command index
  std::vector<uint8_t> var;             // zeroed, kept for the life of the program
  std::span<const uint8_t> const_data;  // inside the image's bytes, read in place
};

enum class LoadErrorCode {
  DamagedImage,       // the image or its unit table does not read; `image` says where
  UnknownLibrary,     // a support library we do not provide
  LibraryList,        // our libraries, but not each at its position
  UnboundDllCommand,  // neither the backend nor we have the function
  UnboundRoutine,     // a routine record names no routine of the executable
  NotARoutine,        // the entry or an event binding points at no routine record
  NoWindowUnit,       // the unit listed first is not a window
};

struct LoadError {
  LoadErrorCode code;
  std::string message;  // names what is wrong, ready to show
  std::optional<image::Error> image;
};

// The program refers into bytes (its image read in place), which must
// outlive it.
[[nodiscard]] bytes::Expected<LoadedProgram, LoadError> load_program(std::span<const uint8_t> bytes,
                                                                     const RoutineResolver& resolver,
                                                                     SystemServices& system);

}  // namespace runtime
