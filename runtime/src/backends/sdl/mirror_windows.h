// The program's window shown again on other displays: one borderless,
// full-screen window per display, the window scaled to fit it, drawn from
// the same frames through views of the one canvas. Clicks on a mirror map
// back to the window's logical points.
#pragma once

#include <SDL.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/presentation.h"
#include "surface_canvas.h"

namespace runtime::sdl {

// A surface that starts a picture anew: black, the letterbox's colour.
void blank(SDL_Surface* surface);

// The dirty rects of a frame, where a view put them on its window, shown.
void show_dirty(SDL_Window* window, SDL_Surface* surface, const presentation::Placement& view,
                std::span<const Rect> dirty, std::vector<SDL_Rect>& scratch);

class MirrorWindows {
 public:
  MirrorWindows() = default;
  MirrorWindows(const MirrorWindows&) = delete;
  MirrorWindows& operator=(const MirrorWindows&) = delete;
  ~MirrorWindows() { close(); }

  // One mirror on each of these displays, of a window of this logical
  // size; the others closed. True when one is new or shows differently, so
  // that the next frame must be whole.
  bool show_on(std::span<const presentation::Display> displays, Size window);
  void close();
  bool empty() const { return mirrors_.empty(); }

  // Each mirror's surface picked up, with its view, for the canvas. True
  // when a surface is new (it starts blank).
  bool add_views(std::vector<CanvasView>& views);
  // The frame's dirty rects shown on every mirror; a new mirror appears
  // with its first frame.
  void show(std::span<const Rect> dirty);

  bool owns(Uint32 window_id) const { return find(window_id) != nullptr; }
  // A point of a mirror as a point of the window; nullopt in its letterbox.
  std::optional<presentation::Point> client_point(Uint32 window_id, Size window, presentation::Point device) const;

 private:
  struct Mirror {
    std::string display;  // its display's name
    SDL_Window* window = nullptr;
    Uint32 id = 0;
    SDL_Surface* surface = nullptr;
    presentation::WindowPlacement placement;
    bool show_pending = true;
  };
  const Mirror* find(Uint32 window_id) const;

  std::vector<Mirror> mirrors_;
  std::vector<SDL_Rect> rects_;
};

}  // namespace runtime::sdl
