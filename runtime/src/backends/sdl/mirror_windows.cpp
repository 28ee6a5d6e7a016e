/*
 * Keeps a set of extra windows in step with the displays that should repeat the program's picture.
 * show_on settles which windows exist and how the picture sits in each, add_views fetches their
 * surfaces for the canvas to draw into, and show puts the drawn rects on screen. A frame needs
 * them in that order, since show skips a mirror that has no surface yet. Once the display
 * connection is lost, windows are dropped from the list without a call to destroy them.
 */
#include "mirror_windows.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "display_watch.h"
#include "x11_monitors.h"

namespace runtime::sdl {

namespace pr = presentation;

void blank(SDL_Surface* surface) {
  if (surface) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
}

void show_dirty(SDL_Window* window, SDL_Surface* surface, const pr::Placement& view, std::span<const Rect> dirty,
                std::vector<SDL_Rect>& scratch) {
  const SDL_Rect bounds{0, 0, surface->w, surface->h};
  // At another scale, a pixel more on every side: the canvas rounds the
  // edges its own way.
  const int32_t margin = view == pr::Placement{} ? 0 : 1;
  scratch.clear();
  for (const Rect& d : dirty) {
    const Rect device = pr::to_device(view, d);
    const SDL_Rect r{device.x - margin, device.y - margin, device.w + 2 * margin, device.h + 2 * margin};
    SDL_Rect inside;
    // The margin can reach past the surface's edge, so each rect is clipped, and one wholly
    // outside is dropped. With a margin of 1, a device rect at 0,0 of 10 by 10 grows to -1,-1 of
    // 12 by 12 and is clipped to 0,0 of 11 by 11.
    if (SDL_IntersectRect(&r, &bounds, &inside)) scratch.push_back(inside);
  }
  if (!scratch.empty()) SDL_UpdateWindowSurfaceRects(window, scratch.data(), static_cast<int>(scratch.size()));
}

bool MirrorWindows::show_on(std::span<const pr::Display> displays, Size window) {
  bool whole = false;
  // Mirrors are matched by display name, so a display that only changed its bounds keeps its
  // window and is placed again below.
  std::erase_if(mirrors_, [&](const Mirror& m) {
    const bool gone =
        std::none_of(displays.begin(), displays.end(), [&](const pr::Display& d) { return d.name == m.display; });
    if (gone && !display_lost()) SDL_DestroyWindow(m.window);
    return gone;
  });
  for (const pr::Display& d : displays) {
    auto m = std::find_if(mirrors_.begin(), mirrors_.end(), [&](const Mirror& x) { return x.display == d.name; });
    if (m == mirrors_.end()) {
      const Rect& b = d.bounds;
      SDL_Window* w =
          SDL_CreateWindow("", b.x, b.y, b.w, b.h, SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR);
      if (!w) {
        std::fprintf(stderr, "mirror on %s: %s\n", d.name.c_str(), SDL_GetError());
        continue;
      }
      set_full_screen_state(w, true);
      mirrors_.push_back(Mirror{d.name, w, SDL_GetWindowID(w), nullptr, {}, true});
      m = std::prev(mirrors_.end());
    }
    const pr::WindowPlacement placed = pr::place_mirror(window, d.bounds);
    if (placed == m->placement) continue;
    whole = true;
    // A new mirror still has the default device rect, so it counts as changed but not as moved: it
    // was just created at the display's bounds.
    const bool moved = placed.device != m->placement.device && m->placement.device != Rect{};
    m->placement = placed;
    blank(m->surface);
    if (moved) {
      // A window manager keeps a full-screen window where it is.
      set_full_screen_state(m->window, false);
      SDL_SetWindowPosition(m->window, placed.device.x, placed.device.y);
      SDL_SetWindowSize(m->window, placed.device.w, placed.device.h);
      set_full_screen_state(m->window, true);
    }
  }
  return whole;
}

void MirrorWindows::close() {
  for (const Mirror& m : mirrors_)
    if (!display_lost()) SDL_DestroyWindow(m.window);
  mirrors_.clear();
}

bool MirrorWindows::add_views(std::vector<CanvasView>& views) {
  bool fresh = false;
  for (Mirror& m : mirrors_) {
    SDL_Surface* s = display_lost() ? nullptr : SDL_GetWindowSurface(m.window);
    // SDL replaces a window's surface after a resize, so the pointer is compared on every frame
    // and the old one is never drawn into again. After a lost display it becomes null and the
    // mirror gives no view.
    if (s != m.surface) {
      fresh = true;
      m.surface = s;
      blank(s);
    }
    if (s) views.push_back(CanvasView{s, m.placement.view.scale, m.placement.view.x, m.placement.view.y});
  }
  return fresh;
}

void MirrorWindows::show(std::span<const Rect> dirty) {
  for (Mirror& m : mirrors_) {
    if (!m.surface) continue;
    show_dirty(m.window, m.surface, m.placement.view, dirty, rects_);
    // The pixels are handed over before the window is first shown, and the exchange makes that
    // happen once.
    if (std::exchange(m.show_pending, false)) SDL_ShowWindow(m.window);
  }
}

std::optional<pr::Point> MirrorWindows::client_point(Uint32 window_id, Size window, pr::Point device) const {
  const Mirror* m = find(window_id);
  return m ? pr::client_point(m->placement, window, device) : std::nullopt;
}

const MirrorWindows::Mirror* MirrorWindows::find(Uint32 window_id) const {
  for (const Mirror& m : mirrors_)
    if (m.id == window_id) return &m;
  return nullptr;
}

}  // namespace runtime::sdl
