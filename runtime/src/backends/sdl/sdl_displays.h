// The displays SDL knows, as the presentation arithmetic takes them.
#pragma once

#include <SDL.h>

#include <vector>

#include "runtime/presentation.h"

namespace runtime::sdl {

// SDL lists the primary display first.
std::vector<presentation::Display> read_displays();

}  // namespace runtime::sdl
