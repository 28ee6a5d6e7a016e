// Numbers to decimal text and back, as the text commands define them.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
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

// A double to an integer type, truncated toward zero. Beyond the type's range
// it saturates at the limit; NaN gives 0. (A plain cast is undefined there.)
template <std::signed_integral T>
T truncate_to(double v) {
  if (std::isnan(v)) return 0;
  // Both limits are exact doubles: -2^k, and 2^k as the first value past max.
  constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double high = -low;
  if (v <= low) return std::numeric_limits<T>::min();
  if (v >= high) return std::numeric_limits<T>::max();
  return static_cast<T>(std::trunc(v));
}

}  // namespace runtime
