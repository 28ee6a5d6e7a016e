// The desktop backend on Windows: one WS_POPUP window drawn with GDI into a
// DIB section back buffer (only dirty rects are copied to the screen), PNG
// pictures through WIC, sound through winmm's waveOut, and the image's DLL
// commands bound to the real gdi32/kernel32 functions. Includes nothing of
// Windows.
#pragma once

#include <memory>

#include "runtime/backend.h"

namespace runtime {

// Call on the thread that will run the program and its message loop.
std::unique_ptr<Backend> make_win32_backend();

}  // namespace runtime
