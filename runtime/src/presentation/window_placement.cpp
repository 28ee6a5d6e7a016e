/*
 * Works out where a window goes on a display and how its content is scaled inside it. The view in
 * a WindowPlacement is relative to the window's own corner, not to the desktop, and client_point
 * relies on that.
 */
#include "runtime/presentation.h"

namespace runtime::presentation {

WindowPlacement place_window(Size screen, const Rect& logical_window, const Rect& display) {
  const Placement screen_on_display = fit(screen, display);
  const Rect device = to_device(screen_on_display, logical_window);
  // A window as large as the logical screen takes the whole display, margins included, so its view
  // carries the margin: 800x600 on a 1920x1080 display gets view x 240 wherever that display lies.
  if (logical_window == Rect{0, 0, screen.w, screen.h}) {
    const Placement view{screen_on_display.scale, device.x - display.x, device.y - display.y};
    return WindowPlacement{display, view, true};
  }
  return WindowPlacement{device, Placement{screen_on_display.scale, 0, 0}, false};
}

WindowPlacement place_mirror(Size window, const Rect& display) {
  return WindowPlacement{display, fit(window, Rect{0, 0, display.w, display.h}), true};
}

// Points in the margins around the content give nothing; the right and bottom limits are already
// outside.
std::optional<Point> client_point(const WindowPlacement& w, Size logical_window, Point device_client) {
  const Point p = to_logical(w.view, device_client);
  if (p.x < 0 || p.y < 0 || p.x >= logical_window.w || p.y >= logical_window.h) return std::nullopt;
  return p;
}

// Takes a desktop point, not a client one, and undoes the placing of the corner in place_window.
Point window_position(Size screen, const Rect& display, Point device) {
  return to_logical(fit(screen, display), device);
}

}  // namespace runtime::presentation
