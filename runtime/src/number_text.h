// Numbers to decimal text and back, as the text commands define them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

std::string integer_text(int64_t v);
// A whole-valued double has no fraction digits; others get the shortest
// digits that read back to the same double. No grouping, no exponent below
// 1e21.
std::string double_text(double v);

// Decimal text to an integer: leading spaces and one sign are skipped, then
// digits are read up to the first non-digit (leading zeros are fine). No
// digits gives 0. A value beyond the type's range saturates at its limit.
int64_t parse_int64(std::string_view text);
int32_t parse_int32(std::string_view text);

}  // namespace runtime
