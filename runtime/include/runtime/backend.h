// The one interface between the runtime core and a platform. The core owns the
// unit tree, stacking, hit-testing, events and how each kind is drawn; a
// backend supplies only primitives. Texts here are GBK, as everywhere above the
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

// A DLL command of the image bound by a backend to the system's own
// function: takes the command's arguments, gives its result.
using DllCall = std::function<uint64_t(std::span<const Arg>)>;

class Backend {
 public:
  virtual ~Backend() = default;

  // Screen and clock.
  virtual Size screen_size() = 0;
  virtual int64_t monotonic_ms() = 0;
  virtual SystemTime local_time() = 0;
  // Blocks the calling thread (any thread) for ms on this backend's clock.
  virtual void sleep_ms(int32_t ms) = 0;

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

  // Events. Waits until an event arrives or monotonic_ms() reaches deadline
  // (-1: no deadline). Returns false on the deadline. Never spins.
  virtual bool wait_event(InputEvent& out, int64_t deadline_ms) = 0;
  virtual void wake() = 0;  // thread-safe

  // Sound, callable from any thread. play_wav plays a whole RIFF WAVE file and
  // returns once it has finished; overlapping plays mix. stop_sound ends every
  // play at once and makes later plays return immediately.
  virtual void play_wav(std::span<const uint8_t> wav) = 0;
  virtual void stop_sound() = 0;

  // A blocking error dialog where a display exists; the core also writes stderr.
  virtual void show_error(std::string_view title, std::string_view message) = 0;
  // A blocking information box. The window keeps counting meanwhile: the
  // backend gives the modal turn its calls.
  virtual void show_message(std::string_view title, std::string_view text) = 0;
  // Opens a file with the system's handler for its type, without waiting
  // for it. The path is UTF-8 and absolute.
  virtual bool open_path(const std::string& path) = 0;
  // A text of the user's (a setting, in UTF-8) in GBK; what has no GBK form
  // becomes '?'.
  virtual std::string gbk_from_utf8(std::string_view utf8) = 0;
  // A text of the program's (GBK) for the page and the broker, in UTF-8.
  virtual std::string utf8_from_gbk(std::string_view gbk) = 0;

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

  // The special directory for per-user font files, ending in a separator.
  virtual std::string font_directory() = 0;
  // The program's per-user state directory (kept across reboots), ending in a
  // separator; created with access for the user alone. Empty when there is none.
  virtual std::string state_directory() = 0;

  // Binds a DLL command the image declares (an empty library: one of the
  // system's own) to the system's function. Empty: the core runs its own
  // equivalent of the function.
  virtual DllCall bind_dll_command(std::string_view, std::string_view) { return {}; }

  // Program threads (the one running the entry routine and those the program
  // starts) announce their start, on the starting thread, and their end, so a
  // test backend can tell when the whole program is waiting on it.
  virtual void program_thread_started() {}
  virtual void program_thread_finished() {}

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
