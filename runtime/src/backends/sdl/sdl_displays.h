// The displays SDL knows, as the presentation arithmetic takes them, and
// the scaled copy of a frame onto a window that shows it at another size.
#pragma once

#include <SDL.h>

#include <span>
#include <vector>

#include "runtime/presentation.h"

namespace runtime::sdl {

// SDL lists the primary display first.
std::vector<presentation::Display> read_displays();

// The dirty rects of a frame drawn at logical size, copied into a window's
// surface through its view (smoothly scaled); the device rects are appended
// to `updated`.
void copy_scaled(SDL_Surface* frame, std::span<const Rect> dirty, SDL_Surface* to, const presentation::Placement& view,
                 std::vector<SDL_Rect>& updated);

}  // namespace runtime::sdl
