// Our code segment: a routine directory. One record per routine of the
// application (its exported native symbol name, NUL-terminated ASCII), then the
// 12 six-byte service thunks (jmp [slot]) with their kind-0 relocations. A
// routine's code offset is the offset of its record; event bindings and the
// entry offset point at records.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/error.h"

namespace image {

// Service table slots reached through the thunks, in storage order.
inline constexpr std::array<uint32_t, 12> kThunkSlots = {9, 10, 11, 12, 8, 6, 5, 4, 3, 0, 1, 2};
inline constexpr uint32_t kThunkSize = 6;
inline constexpr uint8_t kThunkOpcode[2] = {0xFF, 0x25};

struct RoutineEntry {
  uint32_t offset = 0;  // code offset of the record
  std::string name;
  bool operator==(const RoutineEntry&) const = default;
};

struct CodeSegmentLayout {
  std::vector<uint8_t> code;
  std::vector<uint32_t> relocations;  // encoded (site << 3) | kind
  std::vector<uint32_t> offsets;      // record offset per routine name, in input order
};

// Names must be non-empty printable ASCII without NUL; duplicates share a record.
CodeSegmentLayout write_routine_directory(const std::vector<std::string>& names);

// Splits a code segment into its records and checks the thunks and their
// kind-0 relocations.
Result<std::vector<RoutineEntry>> read_routine_directory(std::span<const uint8_t> code,
                                                         std::span<const uint32_t> relocations);

}  // namespace image
