// Loading a program image: read and check it, check its library list, bind
// its DLL commands and routines. Nothing of the image runs here.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "bytes/expected.h"
#include "image/program_image.h"
#include "image/unit_table.h"
#include "runtime/runtime.h"

namespace runtime {

// The Windows functions an image may declare, mapped to our own equivalents.
enum class DllFunction { AddFontResource, RemoveFontResource, GetLocalTime, GetPrivateProfileString };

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
  std::vector<DllBinding> dll;           // by DLL command index
  std::vector<uint8_t> var;              // zeroed, kept for the life of the program
  std::span<const uint8_t> const_data;   // inside the image's bytes, read in place
};

// The error is a message naming what is wrong, ready to show. The program
// refers into bytes (its image read in place), which must outlive it.
bytes::Expected<LoadedProgram, std::string> load_program(std::span<const uint8_t> bytes,
                                                         const RoutineResolver& resolver, Backend& backend);

}  // namespace runtime
