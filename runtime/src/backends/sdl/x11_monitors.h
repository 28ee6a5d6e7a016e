// The X server's monitors, read from RandR itself: SDL 2 reads its list of
// displays once, at start, and misses outputs switched on or off later.
// Also the window manager's full-screen state, asked for directly, so that
// SDL's own idea of a display's size (which may be stale) never sizes the
// window.
#pragma once

#include <SDL.h>

#include <vector>

#include "runtime/presentation.h"

struct SDL_SysWMmsg;

namespace runtime::sdl {

class X11Monitors {
 public:
  // Follows the monitors of the window's X server from now on; false where
  // the window is not an X11 one (SDL's list then serves).
  bool watch(SDL_Window* window);
  // The active monitors, the primary marked; empty when not watching.
  std::vector<presentation::Display> read() const;
  // Whether a system event says the monitors changed.
  bool changed(const SDL_SysWMmsg& message) const;

 private:
  // Xlib's Display and root window, kept out of this header.
  void* display_ = nullptr;
  unsigned long root_ = 0;
  int event_base_ = 0;
};

// The EWMH full-screen state of a window (before it is shown, or after);
// SDL's desktop full screen where the window is not an X11 one.
void set_full_screen_state(SDL_Window* window, bool on);

}  // namespace runtime::sdl
