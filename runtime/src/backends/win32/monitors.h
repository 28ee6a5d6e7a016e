// The system's monitors as the presentation arithmetic takes them. A
// monitor's name is its device name (\\.\DISPLAY2).
#pragma once

#include <windows.h>

#include <vector>

#include "runtime/presentation.h"

namespace runtime::win32 {

// In the system's order; coordinates are the desktop's (this process is not
// DPI-aware, so the system's scaled ones).
std::vector<presentation::Display> read_monitors();

}  // namespace runtime::win32
