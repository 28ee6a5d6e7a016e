// Where the program's displays come from on this backend: SDL's list at
// start, then the window's X server's monitors as they change. What is made
// of them (the window's display, the logical screen) is the display plan's.
#pragma once

#include <cstddef>
#include <vector>

#include "runtime/presentation.h"
#include "x11_monitors.h"

namespace runtime::sdl {

class ProgramDisplay {
 public:
  // The display the options name, at their scale or else the desktop's.
  void choose(const presentation::Options& options);
  // From now on the displays come from the window's X server, read as they
  // change (SDL's list where the window is not an X11 one).
  void watch(SDL_Window* window);
  // Whether a system event says the displays changed.
  bool changed(const SDL_SysWMmsg& message) const { return monitors_.changed(message); }
  // The displays read again into the plan; false when there is none.
  bool refresh();

  presentation::DisplayPlan& plan() { return plan_; }
  const presentation::DisplayPlan& plan() const { return plan_; }

 private:
  presentation::DisplayPlan plan_;
  X11Monitors monitors_;
  bool watching_ = false;
};

}  // namespace runtime::sdl
