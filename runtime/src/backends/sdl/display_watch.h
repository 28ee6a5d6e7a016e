// The X server going away (it ended, the connection broke) is noticed inside
// whatever Xlib call found the connection dead, and Xlib then calls exit(1)
// from there. The watch turns that into a call of its own, on the window's
// thread, which can end the program properly (remove the font file, give its
// own message and exit code) without ever returning to Xlib.
#pragma once

#include <SDL.h>

#include <string>

namespace runtime::sdl {

using DisplayLostHook = void (*)(void* data);

// Watches the display of window, if it is an X11 one; lost(data) is called
// once, on the thread that calls this, when the connection is lost. If lost
// returns, Xlib ends the process as before.
void watch_display(SDL_Window* window, DisplayLostHook lost, void* data);

// Set from the moment the connection is known lost; no X call may follow.
bool display_lost();

// True when SDL, finding no display, chose a driver that shows nothing
// ("offscreen", "dummy") without being asked to through SDL_VIDEODRIVER: the
// program would run on unseen, and nobody could close it.
bool invisible_fallback();

// Which display the program uses, for messages ("" when unknown).
std::string display_name();

}  // namespace runtime::sdl
