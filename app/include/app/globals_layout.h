// The application's globals as the var segment holds them, in their declared
// order. The generator sizes the var segment from this layout for the target's
// pointer size; the routines' struct Globals is checked against it.
#pragma once

#include <array>
#include <cstdint>

namespace app {

enum class GlobalKind : uint8_t {
  Int64,       // signed 64-bit milliseconds
  Text,        // pointer to an owned GBK text, 0 = empty
  FontRecord,  // pointer to an owned runtime::FontRecord
};

struct GlobalField {
  const char* name;
  GlobalKind kind;
};

inline constexpr std::array<GlobalField, 12> kGlobalFields = {{
    {"RemainingMs", GlobalKind::Int64},
    {"FontFilePath", GlobalKind::Text},
    {"FontFaceName", GlobalKind::Text},
    {"FontDigitsLarge", GlobalKind::FontRecord},
    {"FontMillisLarge", GlobalKind::FontRecord},
    {"FontDigitsSmall", GlobalKind::FontRecord},
    {"FontMillisSmall", GlobalKind::FontRecord},
    {"EndTimeMs", GlobalKind::Int64},
    {"HoursText", GlobalKind::Text},
    {"MinutesText", GlobalKind::Text},
    {"SecondsText", GlobalKind::Text},
    {"MillisText", GlobalKind::Text},
}};

struct VarLayout {
  std::array<uint32_t, kGlobalFields.size()> offsets{};
  uint32_t size = 0;
};

// Natural alignment throughout; the declared order already keeps every field
// aligned, so 32-bit ABIs that align 64-bit integers to 4 agree.
constexpr VarLayout var_layout(uint32_t pointer_size) {
  VarLayout layout;
  uint32_t at = 0;
  uint32_t max_align = 1;
  for (size_t i = 0; i < kGlobalFields.size(); ++i) {
    const bool pointer = kGlobalFields[i].kind == GlobalKind::Text || kGlobalFields[i].kind == GlobalKind::FontRecord;
    const uint32_t size = pointer ? pointer_size : 8;
    const uint32_t align = size;
    at = (at + align - 1) / align * align;
    layout.offsets[i] = at;
    at += size;
    if (align > max_align) max_align = align;
  }
  layout.size = (at + max_align - 1) / max_align * max_align;
  return layout;
}

static_assert(var_layout(4).offsets[11] == 0x34, "the twelve declared globals fill 56 bytes on 32-bit targets");
static_assert(var_layout(4).size == 56);

}  // namespace app
