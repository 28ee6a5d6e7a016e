// The units of the one window in stacking order (first on top), with the
// geometry that containment gives them. A container's contents lie above the
// container itself; among siblings the list order decides.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "unit.h"

namespace runtime {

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

  // Client rect of the window: its size at the origin.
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
