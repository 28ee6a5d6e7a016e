// The application's globals, laid over the var segment that the runtime gives
// the routines (zeroed at load, kept for the life of the program).
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/globals_layout.h"
#include "runtime/services.h"

namespace app {

// Order and types are bound to var_layout: a field added, moved or resized here needs the same
// change there, or the build stops at the checks below.
struct Globals {
  int64_t RemainingMs;  // non-zero: a countdown is active
  char* FontFilePath;
  char* FontFaceName;
  runtime::FontRecord* FontDigitsLarge;
  runtime::FontRecord* FontMillisLarge;
  runtime::FontRecord* FontDigitsSmall;
  runtime::FontRecord* FontMillisSmall;
  // On the scale of timestamp_now. begin_end_flash overwrites it with the start of the flash,
  // while overtime keeps it as the end.
  int64_t EndTimeMs;
  char* HoursText;
  char* MinutesText;
  char* SecondsText;
  char* MillisText;
};

// Pointer size shifts the fields: EndTimeMs follows one 8-byte number and six pointers, so it lies
// at 32 with 4-byte pointers and at 56 with 8-byte ones.
inline constexpr VarLayout kTargetVarLayout = var_layout(sizeof(void*));
static_assert(sizeof(Globals) == kTargetVarLayout.size, "var segment size differs from struct Globals");
// Size alone would not notice two fields of equal size trading places, so the offsets are checked
// too.
static_assert(offsetof(Globals, RemainingMs) == kTargetVarLayout.offsets[0]);
static_assert(offsetof(Globals, FontFilePath) == kTargetVarLayout.offsets[1]);
static_assert(offsetof(Globals, FontFaceName) == kTargetVarLayout.offsets[2]);
static_assert(offsetof(Globals, FontDigitsLarge) == kTargetVarLayout.offsets[3]);
static_assert(offsetof(Globals, FontMillisLarge) == kTargetVarLayout.offsets[4]);
static_assert(offsetof(Globals, FontDigitsSmall) == kTargetVarLayout.offsets[5]);
static_assert(offsetof(Globals, FontMillisSmall) == kTargetVarLayout.offsets[6]);
static_assert(offsetof(Globals, EndTimeMs) == kTargetVarLayout.offsets[7]);
static_assert(offsetof(Globals, HoursText) == kTargetVarLayout.offsets[8]);
static_assert(offsetof(Globals, MinutesText) == kTargetVarLayout.offsets[9]);
static_assert(offsetof(Globals, SecondsText) == kTargetVarLayout.offsets[10]);
static_assert(offsetof(Globals, MillisText) == kTargetVarLayout.offsets[11]);

}  // namespace app
