/*
 * A press records where pointer and window stood, each motion answers from those two points, and
 * release ends the gesture.
 */
#include "window_drag.h"

#include <cstdlib>

namespace runtime::shared {

void WindowDrag::press(Point pointer, Point window) {
  pressed_ = true;
  dragging_ = false;
  pointer_at_press_ = pointer;
  window_at_press_ = window;
}

std::optional<Point> WindowDrag::motion(Point pointer) {
  if (!pressed_) return std::nullopt;
  const int32_t dx = pointer.x - pointer_at_press_.x, dy = pointer.y - pointer_at_press_.y;
  // An offset of 3 is still a click, 4 on either axis starts the drag; from then on smaller
  // offsets move the window too.
  if (!dragging_ && std::abs(dx) <= kThreshold && std::abs(dy) <= kThreshold) return std::nullopt;
  dragging_ = true;
  return Point{window_at_press_.x + dx, window_at_press_.y + dy};
}

bool WindowDrag::release() {
  // Copied first, since the reset below clears it.
  const bool dragged = dragging_;
  pressed_ = dragging_ = false;
  return dragged;
}

}  // namespace runtime::shared
