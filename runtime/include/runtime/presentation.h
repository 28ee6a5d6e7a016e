// How the program's one logical screen is shown on the system's displays:
// which display is the program's, how a logical rect lands on a display of
// another size (scaled to fit, letterboxed), and how a point on a display
// maps back. Pure arithmetic, no display system: the backends use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/backend.h"

namespace runtime::presentation {

// What the settings ask of the presentation.
struct Options {
  std::string display;  // a number (1 = the primary) or an output's name; empty: the primary
  bool mirror = false;  // the window on every other display too
  double scale = 0;     // logical pixels to device pixels; 0: the desktop's scale
};

// A display as the system reports it: its name (an output such as HDMI-1)
// and its place on the desktop, in device pixels.
struct Display {
  std::string name;
  Rect bounds;
  bool primary = false;
};

struct Point {
  int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// The user's numbering of the displays: the primary first, then the others
// from left to right, then top to bottom. Gives the system's indexes in
// that order.
std::vector<size_t> numbered(std::span<const Display> displays);

// The display a choice names: its number in the user's numbering ("2") or
// its output's name ("HDMI-1", any case). Empty: the primary. nullopt when
// no display answers to it.
std::optional<size_t> choose(std::span<const Display> displays, std::string_view wanted);

// The display after `current` in the user's numbering, the first after the
// last.
size_t next_after(std::span<const Display> displays, size_t current);

// The display that holds a point of the desktop, else the nearest one.
size_t display_at(std::span<const Display> displays, Point p);

// The screen the program lays out for: the display's size divided by the
// desktop's scale.
Size logical_screen(Size display, double scale);

// Logical pixels shown on a device: device = x + logical * scale.
struct Placement {
  double scale = 1;
  int32_t x = 0, y = 0;
  bool operator==(const Placement&) const = default;
};

// Content of a logical size as large as fits in a device area, centred
// (the rest of the area is the letterbox).
Placement fit(Size content, const Rect& area);

// A logical rect on the device, its edges rounded.
Rect to_device(const Placement& p, const Rect& logical);
// A device point in logical pixels, rounded down.
Point to_logical(const Placement& p, Point device);

// A window of the program on a display: where it stands on the device and
// how its logical client pixels are drawn into it.
struct WindowPlacement {
  Rect device;
  Placement view;  // within the window's client area
  bool covers_display = false;
  bool operator==(const WindowPlacement&) const = default;
};

// The program's window at a logical rect of its logical screen, presented on
// a display. A window that covers the logical screen covers the display
// (its letterbox inside); any other lands where the fitted screen puts it.
WindowPlacement place_window(Size screen, const Rect& logical_window, const Rect& display);

// A mirror of a window of a logical size: the whole display, the window
// scaled to fit it.
WindowPlacement place_mirror(Size window, const Rect& display);

// A client point of a presented window back to the window's logical client
// point; nullopt in the letterbox or outside the window.
std::optional<Point> client_point(const WindowPlacement& w, Size logical_window, Point device_client);

// Where a window standing at a device point is on the logical screen, for
// a window the system moved.
Point window_position(Size screen, const Rect& display, Point device);

}  // namespace runtime::presentation
