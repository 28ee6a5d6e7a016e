#include "sdl_displays.h"

#include <algorithm>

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

void copy_scaled(SDL_Surface* frame, std::span<const Rect> dirty, SDL_Surface* to, const presentation::Placement& view,
                 std::vector<SDL_Rect>& updated) {
  const SDL_Rect frame_bounds{0, 0, frame->w, frame->h}, to_bounds{0, 0, to->w, to->h};
  for (const Rect& d : dirty) {
    const SDL_Rect asked{d.x, d.y, d.w, d.h};
    SDL_Rect src;
    if (!SDL_IntersectRect(&asked, &frame_bounds, &src)) continue;
    const Rect device = presentation::to_device(view, Rect{src.x, src.y, src.w, src.h});
    const SDL_Rect mapped{device.x, device.y, device.w, device.h};
    // Rounding may reach a pixel past the window's edge: the stretch must not.
    SDL_Rect dst;
    if (!SDL_IntersectRect(&mapped, &to_bounds, &dst)) continue;
    if (SDL_SoftStretchLinear(frame, &src, to, &dst) != 0) SDL_SoftStretch(frame, &src, to, &dst);
    updated.push_back(dst);
  }
}

}  // namespace runtime::sdl
