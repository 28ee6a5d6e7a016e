#include "dirty_region.h"

#include "unit_tree.h"

namespace runtime {

namespace {

// Beyond this many separate rects one frame costs more in per-rect passes
// than the extra area of their union.
constexpr size_t kMaxRects = 8;

bool overlaps(const Rect& a, const Rect& b) { return !runtime::empty(intersect(a, b)); }

}  // namespace

void DirtyRegion::add(const Rect& r) {
  if (runtime::empty(r)) return;
  Rect merged = r;
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t i = 0; i < rects_.size(); ++i) {
      if (!overlaps(rects_[i], merged)) continue;
      merged = unite(merged, rects_[i]);
      rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(i));
      grew = true;
      break;
    }
  }
  rects_.push_back(merged);
  if (rects_.size() > kMaxRects) {
    Rect all = rects_[0];
    for (const auto& x : rects_) all = unite(all, x);
    rects_.assign(1, all);
  }
}

}  // namespace runtime
