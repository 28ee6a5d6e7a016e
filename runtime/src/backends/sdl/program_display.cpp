/*
 * Feeds the display plan from SDL's list until watch succeeds, and from the X server's monitors
 * after that.
 */
#include "program_display.h"

#include "desktop_scale.h"
#include "sdl_displays.h"

namespace runtime::sdl {

void ProgramDisplay::choose(const presentation::Options& options) {
  // A scale of zero or less counts as not given.
  plan_.start(read_displays(), options.display, options.scale > 0 ? options.scale : desktop_scale());
}

void ProgramDisplay::watch(SDL_Window* window) {
  watching_ = monitors_.watch(window);
  if (watching_) refresh();
}

bool ProgramDisplay::refresh() { return plan_.update(watching_ ? monitors_.read() : read_displays()); }

}  // namespace runtime::sdl
