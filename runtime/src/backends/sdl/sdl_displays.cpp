#include "sdl_displays.h"

namespace runtime::sdl {

std::vector<presentation::Display> read_displays() {
  std::vector<presentation::Display> out;
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    const char* name = SDL_GetDisplayName(i);
    out.push_back({name ? name : "", Rect{r.x, r.y, r.w, r.h}, i == 0});
  }
  return out;
}

}  // namespace runtime::sdl
