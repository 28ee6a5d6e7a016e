#include "program_display.h"

#include <algorithm>
#include <cstdio>

#include "desktop_scale.h"
#include "sdl_displays.h"

namespace runtime::sdl {

namespace pr = presentation;

void ProgramDisplay::choose(const pr::Options& options) {
  // The settings' scale, else the desktop's.
  scale_ = options.scale > 0 ? options.scale : desktop_scale();
  displays_ = read_displays();
  auto chosen = pr::choose(displays_, options.display);
  if (!chosen) {
    std::fprintf(stderr, "display: no display '%s' among %zu; the primary is used\n", options.display.c_str(),
                 displays_.size());
    chosen = pr::choose(displays_, "");
  }
  index_ = chosen.value_or(0);
  name_ = start_name_ = index_ < displays_.size() ? displays_[index_].name : "";
  const Rect b = bounds();
  screen_ = pr::logical_screen(Size{b.w, b.h}, scale_);
}

void ProgramDisplay::watch(SDL_Window* window) {
  watching_ = monitors_.watch(window);
  if (watching_) refresh();
}

bool ProgramDisplay::refresh() {
  std::vector<pr::Display> now = watching_ ? monitors_.read() : read_displays();
  if (now.empty()) return false;
  displays_ = std::move(now);
  const auto same =
      std::find_if(displays_.begin(), displays_.end(), [&](const pr::Display& d) { return d.name == name_; });
  index_ = same != displays_.end() ? static_cast<size_t>(same - displays_.begin()) : *pr::choose(displays_, "");
  if (same == displays_.end())
    std::fprintf(stderr, "display: %s is gone; the window goes to %s\n", name_.c_str(), displays_[index_].name.c_str());
  name_ = displays_[index_].name;
  // On the display it started on the program lays out for that display's
  // own size, as it always has.
  if (name_ == start_name_) {
    const Rect b = bounds();
    screen_ = pr::logical_screen(Size{b.w, b.h}, scale_);
  }
  return true;
}

void ProgramDisplay::move_to(size_t index) {
  if (index >= displays_.size()) return;
  index_ = index;
  name_ = displays_[index].name;
}

Rect ProgramDisplay::bounds() const {
  return index_ < displays_.size() ? displays_[index_].bounds : Rect{0, 0, screen_.w, screen_.h};
}

}  // namespace runtime::sdl
