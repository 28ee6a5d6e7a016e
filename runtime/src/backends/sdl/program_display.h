// Which display the program's window is shown on, and the logical screen
// the program lays out for: the display the settings name at the desktop's
// scale. Follows displays that come and go; the window's own display is
// found again by its output's name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/presentation.h"
#include "x11_monitors.h"

namespace runtime::sdl {

class ProgramDisplay {
 public:
  // The display the options name, else the primary (with one line on
  // stderr); the logical screen laid out for it.
  void choose(const presentation::Options& options);
  // From now on the displays come from the window's X server, read as they
  // change (SDL's list where the window is not an X11 one).
  void watch(SDL_Window* window);
  // Whether a system event says the displays changed.
  bool changed(const SDL_SysWMmsg& message) const { return monitors_.changed(message); }
  // The displays read again. The window stays on its display when that is
  // still there, else goes to the primary. False when there is none.
  bool refresh();
  void move_to(size_t index);

  const std::vector<presentation::Display>& displays() const { return displays_; }
  size_t index() const { return index_; }
  Rect bounds() const;
  Size screen() const { return screen_; }

 private:
  double scale_ = 1;
  std::vector<presentation::Display> displays_;
  size_t index_ = 0;
  std::string name_;        // the window's display
  std::string start_name_;  // the display laid out for at start
  Size screen_;
  X11Monitors monitors_;
  bool watching_ = false;
};

}  // namespace runtime::sdl
