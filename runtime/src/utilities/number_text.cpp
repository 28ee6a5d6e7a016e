/*
 * Writes numbers as decimal text and reads integers back without ever failing. Both parse
 * functions hand their type's limits to one saturating reader.
 */
#include "number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace runtime {

std::string integer_text(int64_t v) { return std::to_string(v); }

std::string double_text(double v) {
  // Below 1e21 a whole value has at most 21 digits and a sign, which fits buf.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e21) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
    return std::string(buf, r.ptr);
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace {

// Reads the magnitude into an unsigned accumulator that stops growing past
// limit, so any number of digits is safe.
int64_t parse_saturating(std::string_view text, int64_t min, int64_t max) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Negating min directly would overflow, so it is moved one up first and the 1 added back as
  // unsigned.
  const uint64_t limit = negative ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max);
  uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tested before multiplying: for int32_t, 214748364 followed by 8 exceeds (2147483647 - 8) /
    // 10 = 214748363, so it becomes the limit, and further digits leave it there.
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(magnitude);
  // The magnitude of min has no positive counterpart in int64_t, so min is returned as it is.
  return magnitude == limit ? min : -static_cast<int64_t>(magnitude);
}

}  // namespace

int64_t parse_int64(std::string_view text) {
  return parse_saturating(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

int32_t parse_int32(std::string_view text) {
  return static_cast<int32_t>(
      parse_saturating(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace runtime
