#include "sdl_displays.h"

#include <string>

namespace runtime::sdl {

namespace {

// SDL adds the diagonal where it knows it ("HDMI-1 24\""): the output's own
// name is what the settings and the X server's monitors give.
std::string output_name(const char* sdl_name) {
  std::string name = sdl_name ? sdl_name : "";
  const size_t space = name.rfind(' ');
  if (space == std::string::npos || name.back() != '"' || name.size() < space + 3) return name;
  for (size_t i = space + 1; i + 1 < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return name;
  return name.substr(0, space);
}

}  // namespace

std::vector<presentation::Display> read_displays() {
  std::vector<presentation::Display> out;
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    out.push_back({output_name(SDL_GetDisplayName(i)), Rect{r.x, r.y, r.w, r.h}, i == 0});
  }
  return out;
}

}  // namespace runtime::sdl
