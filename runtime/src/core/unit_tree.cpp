/*
 * Works out where units lie, what covers them and which one a point hits, from a flat list in
 * which each unit names its container by id. The constructor fixes the paint order once, walking
 * the containers recursively; hit later reads that order backwards. Positions, clips and
 * visibility are computed afresh on each call by climbing the container chain, so moved or hidden
 * units need no update, whereas a changed container or list order would leave the paint order
 * stale.
 */
#include "unit_tree.h"

#include <algorithm>

namespace runtime {

namespace {

// Container chains come from the image; this bound stops a cycle that slipped
// through from hanging the runtime.
constexpr int kMaxDepth = 64;

}  // namespace

// Clamps before narrowing to 32 bits: an x of 20000000 becomes 16777216, and a width of -5 becomes
// 0.
Rect bounded(int64_t x, int64_t y, int64_t w, int64_t h) {
  auto position = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, -kCoordinateLimit, kCoordinateLimit));
  };
  auto size = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, kCoordinateLimit)); };
  return Rect{position(x), position(y), size(w), size(h)};
}

// Right and bottom edges are exclusive: {0,0,10,10} and {6,4,10,10} give {6,4,4,6}. Rects that
// merely touch give an empty one. The 32-bit sums rely on bounded input.
Rect intersect(const Rect& a, const Rect& b) {
  int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  int32_t x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  if (x1 <= x0 || y1 <= y0) return Rect{x0, y0, 0, 0};
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// An empty rect is left out altogether, so its position cannot stretch the result.
Rect unite(const Rect& a, const Rect& b) {
  if (empty(a)) return b;
  if (empty(b)) return a;
  int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  int32_t x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

bool empty(const Rect& r) { return r.w <= 0 || r.h <= 0; }

bool contains(const Rect& r, int32_t x, int32_t y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }

UnitTree::UnitTree(std::vector<Unit> units) : units_(std::move(units)) {
  // Marks units already in the paint order, so that none enters it twice. Index 0, the window, is
  // skipped by both loops.
  std::vector<bool> placed(units_.size(), false);
  order_contents(nullptr, placed);
  // Units in a container cycle were never reached from the window: last.
  for (size_t i = units_.size(); i-- > 1;)
    if (!placed[i]) paint_order_.push_back(i);
}

// Each unit of the container, bottom first, directly followed by its own
// contents, so that they are drawn over it.
void UnitTree::order_contents(const Unit* container, std::vector<bool>& placed) {
  // Runs from the back because the list has the topmost first. With 1 inside 2, and 2 and 3
  // directly in the window, the order becomes 3, 2, 1.
  for (size_t i = units_.size(); i-- > 1;) {
    if (placed[i] || container_of(units_[i]) != container) continue;
    placed[i] = true;
    paint_order_.push_back(i);
    order_contents(&units_[i], placed);
  }
}

Unit* UnitTree::find(uint32_t id) {
  for (auto& u : units_)
    if (u.id == id) return &u;
  return nullptr;
}

Rect UnitTree::client() const { return bounded(0, 0, window().rect.w, window().rect.h); }

// Null means directly in the window: for container 0, for an id that no unit has, and for the
// window's own id.
const Unit* UnitTree::container_of(const Unit& u) const {
  if (u.container == 0 || &u == &units_[0]) return nullptr;
  for (const auto& c : units_)
    if (c.id == u.container && &c != &units_[0]) return &c;
  return nullptr;
}

Rect UnitTree::absolute(const Unit& u) const {
  if (&u == &units_[0]) return client();
  // Offsets add up in 64 bits: a unit at (5,5) in a container at (20,10) lies at (25,15).
  int64_t x = u.rect.x, y = u.rect.y;
  const Unit* c = container_of(u);
  for (int depth = 0; c && depth < kMaxDepth; ++depth, c = container_of(*c)) {
    x += c->rect.x;
    y += c->rect.y;
  }
  return bounded(x, y, u.rect.w, u.rect.h);
}

// The unit's own rect is not part of the clip, which is why hit tests both.
Rect UnitTree::clip(const Unit& u) const {
  Rect r = client();
  const Unit* c = container_of(u);
  for (int depth = 0; c && depth < kMaxDepth; ++depth, c = container_of(*c)) r = intersect(r, absolute(*c));
  return r;
}

bool UnitTree::shown(const Unit& u) const {
  const Unit* c = &u;
  for (int depth = 0; c && depth < kMaxDepth; ++depth, c = container_of(*c))
    if (!c->visible) return false;
  return true;
}

Unit* UnitTree::hit(int32_t x, int32_t y) {
  for (auto it = paint_order_.rbegin(); it != paint_order_.rend(); ++it) {
    Unit& u = units_[*it];
    if (u.kind == image::UnitKind::Timer || !shown(u)) continue;
    if (contains(absolute(u), x, y) && contains(clip(u), x, y)) return &u;
  }
  return nullptr;
}

}  // namespace runtime
