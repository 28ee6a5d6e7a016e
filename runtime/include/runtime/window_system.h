// The window and the displays a backend shows it on: the one window, its
// frames, the fonts and pictures drawn into them, the input that comes from
// it, and the system's own menu. Texts are GBK, as everywhere above the
// backends: a backend converts at its own edge.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/services.h"

namespace runtime {

struct Rect {
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};
struct Size {
  int32_t w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

enum class Align { Left, Centre };
enum class Cursor { Arrow, Hand };

// A font as the core asks for it. Sizes in points at 96 dots per inch.
struct FontSpec {
  std::string face;  // GBK family name; empty = the system's default face
  int32_t points = 9;
  int32_t weight = 400;  // 700 bold
  bool operator==(const FontSpec&) const = default;
};
using FontId = int32_t;   // 0 = none
using ImageId = int32_t;  // 0 = none

// Software drawing into the window's back buffer (or an offscreen one).
// Coordinates are window client pixels; everything is clipped to the clip rect.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void set_clip(const Rect& r) = 0;
  virtual void fill(const Rect& r, Colour c) = 0;
  virtual void outline(const Rect& r, Colour c) = 0;  // one pixel wide, inside r
  // One line of text, vertically centred in box, aligned horizontally.
  virtual void text(FontId font, std::string_view gbk, const Rect& box, Align align, Colour c) = 0;
  // Width in pixels of text in font (for carets).
  virtual int32_t text_width(FontId font, std::string_view gbk) = 0;
  virtual void image(ImageId image, const Rect& dest) = 0;
};

enum class InputType {
  MouseDown,    // left button pressed at (x, y)
  MouseUp,      // left button released at (x, y)
  MouseMove,    // pointer at (x, y)
  DoubleClick,  // second press of a double click at (x, y), after its MouseDown
  // The right button at (x, y): on its press, or on its release where the
  // system opens context menus then (Windows).
  ContextClick,
  MenuKey,    // the menu key or Shift+F10
  TextInput,  // text typed (GBK)
  KeyBackspace,
  KeyEscape,
  KeyUp,
  KeyDown,
  KeyReturn,
  WindowMoved,   // the window now stands at (x, y) on the screen
  Exposed,       // the window must be redrawn whole
  CloseRequest,  // the user or the system asks the window to close
  DisplayLost,   // the window's display is gone (its server ended): nothing can be drawn again
  Wake,          // wake() was called
};
struct InputEvent {
  InputType type = InputType::Wake;
  int32_t x = 0, y = 0;  // client coordinates (screen for WindowMoved)
  std::string text;
};

// While a backend's own modal loop holds the loop thread (a native menu, a
// message box), it calls this now and then: the core runs its due timers and
// draws, and gives its next deadline on monotonic_ms() (-1: none).
using ModalTurn = std::function<int64_t()>;

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // The screen the program lays itself out on.
  virtual Size screen_size() = 0;

  // The one window. No system frame or title bar.
  virtual bool open_window(std::string_view title, const Rect& screen_rect, bool visible) = 0;
  virtual void close_window() = 0;
  virtual void set_window_rect(const Rect& screen_rect) = 0;
  virtual void minimise() = 0;
  virtual void set_stay_on_top(bool on) = 0;
  virtual void set_drag_anywhere(bool on) = 0;
  virtual void set_cursor(Cursor c) = 0;

  // One frame: draw the dirty rects into the canvas, then present them.
  virtual Canvas& begin_frame() = 0;
  virtual void end_frame(std::span<const Rect> dirty) = 0;

  // Resources, cached by the backend; ids stay valid for its life.
  virtual FontId open_font(const FontSpec& request) = 0;
  virtual ImageId load_png(std::span<const uint8_t> png) = 0;  // 0 if undecodable
  // Makes the families of a font file resolvable for this process / drops them.
  virtual bool add_font_file(const std::string& path) = 0;
  virtual bool remove_font_file(const std::string& path) = 0;

  // Events. Waits until an event arrives or the system services'
  // monotonic_ms() reaches deadline
  // (-1: no deadline). Returns false on the deadline. Never spins.
  virtual bool wait_event(InputEvent& out, int64_t deadline_ms) = 0;
  virtual void wake() = 0;  // thread-safe

  // The system's own context menu of these rows (GBK) at client point
  // (x, y), where the platform has one: blocks until it closes and gives the
  // row chosen, or -1. nullopt: no native menu here; the core draws its own.
  virtual std::optional<int32_t> native_menu(std::span<const std::string>, int32_t, int32_t) { return std::nullopt; }
  // The displays the window can be shown on. A backend with more than one
  // moves the window to the next (the program keeps its logical screen) and
  // mirrors it on every other display; with one, both do nothing.
  virtual int32_t display_count() { return 1; }
  virtual void next_display() {}
  virtual void set_mirror(bool) {}
  virtual bool mirror() const { return false; }
  // Set by the core while its message loop runs, cleared after.
  virtual void set_modal_turn(ModalTurn) {}

  // Where the backend delivers an event that cannot wait for wait_event: the
  // display went away inside a call to the system, and returning to that
  // call would end the process. The core sets it while it runs.
  void set_urgent_input(std::function<void(const InputEvent&)> sink) { urgent_input_ = std::move(sink); }

 protected:
  void deliver_urgent(const InputEvent& ev) {
    if (urgent_input_) urgent_input_(ev);
  }

 private:
  std::function<void(const InputEvent&)> urgent_input_;
};

}  // namespace runtime
