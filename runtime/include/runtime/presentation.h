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
// its output's name ("HDMI-1", any case; a Windows device name with or
// without its \\.\ prefix). Empty: the primary. nullopt when no display
// answers to it.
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

// Which display shows the program's window, and the logical screen the
// program lays out for, as displays come and go and the window moves: one
// plan for every backend, which reads the displays and places the windows.
class DisplayPlan {
 public:
  // The display `wanted` names (see choose), else the primary with one line
  // on stderr; the logical screen is laid out for it at `scale`.
  void start(std::vector<Display> displays, std::string_view wanted, double scale);
  // The displays read again. The window stays on its display when that is
  // still there, else goes to the primary (one line on stderr); back on the
  // display it started on, the screen is that display's own size again.
  // False, and nothing changed, when there is none.
  bool update(std::vector<Display> now);
  void move_to(size_t index);
  // The display after the window's own in the user's numbering.
  size_t next() const { return next_after(displays_, home_); }
  // Where a window the system moved belongs: the display under its centre,
  // when that is another than its own; nullopt: it stays.
  std::optional<size_t> moved_to(const Rect& device_window) const;
  // The displays a mirror goes on: every one but the window's own.
  std::vector<size_t> mirror_displays() const;

  const std::vector<Display>& displays() const { return displays_; }
  size_t home() const { return home_; }
  // The window's display; the logical screen's size where none is known.
  Rect bounds() const;
  Size screen() const { return screen_; }

 private:
  void lay_out();

  double scale_ = 1;
  std::vector<Display> displays_;
  size_t home_ = 0;
  std::string home_name_;   // to find the window's display again
  std::string start_name_;  // the display laid out for at start
  Size screen_;
};

}  // namespace runtime::presentation
