// The desktop backend on Linux: one borderless SDL2 window drawn in software
// (the window surface, presented rect by rect without OpenGL), sound through
// SDL's audio device, fonts through fontconfig. Includes nothing of SDL.
#pragma once

#include <memory>

#include "runtime/backend.h"
#include "runtime/presentation.h"

namespace runtime {

// Opens SDL's video subsystem; audio opens with the first sound. Where no
// display can be opened (SDL's invisible drivers count only when asked for
// through SDL_VIDEODRIVER) the backend still answers, and open_window fails.
// show_error shows a dialog only: the core writes the message to stderr.
// SIGTERM, SIGINT and SIGHUP arrive as close requests; a display that goes
// away is delivered at once, as DisplayLost, through the urgent input.
// The options choose the program's display, its scale and mirrors.
std::unique_ptr<Backend> make_sdl_backend(const presentation::Options& options = {});

}  // namespace runtime
