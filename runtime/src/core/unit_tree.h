// The units of the one window in stacking order (first on top), with the
// geometry that containment gives them. A container's contents lie above the
// container itself; among siblings the list order decides.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "unit.h"

namespace runtime {

// Every rect the tree hands out lies within this bound, whatever a program
// wrote into its units' geometry, so sums of coordinates and sizes downstream
// (clips, carets, dirty regions, backends) cannot overflow.
inline constexpr int32_t kCoordinateLimit = 1 << 24;
// r with its position within +/-kCoordinateLimit and its size within
// 0..kCoordinateLimit; the sums are taken in 64 bits.
Rect bounded(int64_t x, int64_t y, int64_t w, int64_t h);
inline Rect bounded(const Rect& r) { return bounded(r.x, r.y, r.w, r.h); }

Rect intersect(const Rect& a, const Rect& b);
Rect unite(const Rect& a, const Rect& b);
bool empty(const Rect& r);
bool contains(const Rect& r, int32_t x, int32_t y);

class UnitTree {
 public:
  // units[0] is the window's own unit.
  explicit UnitTree(std::vector<Unit> units);

  Unit& window() { return units_[0]; }
  const Unit& window() const { return units_[0]; }
  Unit* find(uint32_t id);
  std::vector<Unit>& units() { return units_; }
  const std::vector<Unit>& units() const { return units_; }

  // Client rect of the window: its size at the origin. Bounded, as are the
  // rects of absolute and clip.
  Rect client() const;
  // The unit's rect in window client coordinates.
  Rect absolute(const Unit& u) const;
  // What the unit may paint: the client clipped by every container's rect.
  Rect clip(const Unit& u) const;
  // Visible itself and in every container up the chain.
  bool shown(const Unit& u) const;
  // The topmost shown unit that is hit at (x, y) in client coordinates;
  // timers and the window never are.
  Unit* hit(int32_t x, int32_t y);
  // Indexes of every unit but the window's own, bottom first.
  const std::vector<size_t>& paint_order() const { return paint_order_; }

 private:
  const Unit* container_of(const Unit& u) const;
  void order_contents(const Unit* container, std::vector<bool>& placed);

  std::vector<Unit> units_;
  std::vector<size_t> paint_order_;
};

}  // namespace runtime
