// Moving the window by dragging any point of it: a left press followed by a
// pointer move of more than a few pixels carries the window with the pointer;
// a press without such a move stays a click.
#pragma once

#include <cstdint>
#include <optional>

namespace runtime::shared {

struct Point {
  int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

class WindowDrag {
 public:
  static constexpr int32_t kThreshold = 3;  // pixels the pointer may wander in a click

  // Pointer and window positions in screen coordinates.
  void press(Point pointer, Point window);
  // Where the window goes now, once the pointer has left the threshold.
  std::optional<Point> motion(Point pointer);
  // True if the press became a drag (so it is no click).
  bool release();
  bool dragging() const { return dragging_; }

 private:
  bool pressed_ = false, dragging_ = false;
  Point pointer_at_press_, window_at_press_;
};

}  // namespace runtime::shared
