/*
 * Decides which display is meant by a number, a name, a point or "the next one". Every answer is
 * an index into the caller's list, not the number a person sees; numbered ties the two together,
 * and choose and next_after both go through it so that they agree on the order.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>

#include "runtime/presentation.h"

namespace runtime::presentation {

namespace {

// Compares without regard to case. The casts are needed because tolower is undefined for a
// negative char, and the size test keeps std::equal inside b.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The whole text must be digits: "2" gives 2, while "2nd", "-1" and a value too large for size_t
// give nothing, and choose then tries the text as a name.
std::optional<size_t> number(std::string_view s) {
  size_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// The right and bottom edges lie outside the rectangle: with x 0 and w 100, p.x 99 gives dx 0 and
// 100 gives 1. The squares need int64_t, since 50000 squared is already beyond 32 bits.
int64_t distance_squared(const Rect& r, Point p) {
  const int64_t dx = p.x < r.x ? r.x - p.x : (p.x >= r.x + r.w ? p.x - (r.x + r.w - 1) : 0);
  const int64_t dy = p.y < r.y ? r.y - p.y : (p.y >= r.y + r.h ? p.y - (r.y + r.h - 1) : 0);
  return dx * dx + dy * dy;
}

}  // namespace

// The display numbered n is at position n - 1: the primary first, then from left to right, then
// from top to bottom. A primary at x 1920 beside another at x 0 is still number 1. Equal places
// keep the order of the list.
std::vector<size_t> numbered(std::span<const Display> displays) {
  std::vector<size_t> order(displays.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Display &da = displays[a], &db = displays[b];
    if (da.primary != db.primary) return da.primary;
    if (da.bounds.x != db.bounds.x) return da.bounds.x < db.bounds.x;
    return da.bounds.y < db.bounds.y;
  });
  return order;
}

std::optional<size_t> choose(std::span<const Display> displays, std::string_view wanted) {
  const std::vector<size_t> order = numbered(displays);
  if (order.empty()) return std::nullopt;
  if (wanted.empty()) return order.front();
  if (const auto n = number(wanted)) {
    // A number out of range is not tried as a name, so "3" with two displays gives nothing. Zero
    // must stop here, or *n - 1 would wrap around.
    if (*n < 1 || *n > order.size()) return std::nullopt;
    return order[*n - 1];
  }
  // Windows names a display \\.\DISPLAY2; DISPLAY2 names it too.
  constexpr std::string_view kDevicePrefix = "\\\\.\\";
  for (size_t i = 0; i < displays.size(); ++i) {
    const std::string_view name = displays[i].name;
    if (same_name(name, wanted) ||
        (name.starts_with(kDevicePrefix) && same_name(name.substr(kDevicePrefix.size()), wanted)))
      return i;
  }
  return std::nullopt;
}

size_t next_after(std::span<const Display> displays, size_t current) {
  const std::vector<size_t> order = numbered(displays);
  const auto at = std::find(order.begin(), order.end(), current);
  // A current index that is not in the list leads to the first display; with no displays it is
  // returned unchanged.
  if (at == order.end() || order.empty()) return order.empty() ? current : order.front();
  return std::next(at) == order.end() ? order.front() : *std::next(at);
}

size_t display_at(std::span<const Display> displays, Point p) {
  size_t best = 0;
  int64_t best_distance = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < displays.size(); ++i) {
    const int64_t d = distance_squared(displays[i].bounds, p);
    // The strict comparison keeps the earlier display when two are equally near. An empty list
    // gives 0, which is then no valid index.
    if (d < best_distance) best = i, best_distance = d;
  }
  return best;
}

}  // namespace runtime::presentation
