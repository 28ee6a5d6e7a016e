/*
 * Converts between the program's logical pixels and device pixels. fit works out one scale and an
 * offset as a Placement, to_device applies it and to_logical undoes it, up to rounding.
 */
#include <algorithm>
#include <cmath>

#include "runtime/presentation.h"

namespace runtime::presentation {

namespace {

int32_t round_to_int(double v) { return static_cast<int32_t>(std::lround(v)); }

}  // namespace

Size logical_screen(Size display, double scale) {
  // Written this way round so that NaN is replaced too; scale <= 0 would let it through.
  if (!(scale > 0)) scale = 1;
  return Size{static_cast<int32_t>(display.w / scale), static_cast<int32_t>(display.h / scale)};
}

Placement fit(Size content, const Rect& area) {
  if (content.w <= 0 || content.h <= 0 || area.w <= 0 || area.h <= 0) return Placement{1, area.x, area.y};
  // The smaller ratio lets the whole content fit: 800x600 in 1920x1080 gives 2.4 and 1.8, so the
  // scale is 1.8, the width 1440 and the left margin 240.
  const double scale = std::min(static_cast<double>(area.w) / content.w, static_cast<double>(area.h) / content.h);
  const int32_t w = round_to_int(content.w * scale), h = round_to_int(content.h * scale);
  return Placement{scale, area.x + (area.w - w) / 2, area.y + (area.h - h) / 2};
}

// Rounds the edges, not the sizes, so that neighbours meet without a gap: at scale 1.5 the edges
// 0, 1 and 2 become 0, 2 and 3. Adding as double keeps x + w from overflowing.
Rect to_device(const Placement& p, const Rect& logical) {
  const int32_t left = p.x + round_to_int(logical.x * p.scale);
  const int32_t top = p.y + round_to_int(logical.y * p.scale);
  const int32_t right = p.x + round_to_int((static_cast<double>(logical.x) + logical.w) * p.scale);
  const int32_t bottom = p.y + round_to_int((static_cast<double>(logical.y) + logical.h) * p.scale);
  return Rect{left, top, right - left, bottom - top};
}

// A cast would round towards zero and put a point just left of the content in column 0; floor
// gives -1, which client_point can refuse.
Point to_logical(const Placement& p, Point device) {
  return Point{static_cast<int32_t>(std::floor((device.x - p.x) / p.scale)),
               static_cast<int32_t>(std::floor((device.y - p.y) / p.scale))};
}

}  // namespace runtime::presentation
