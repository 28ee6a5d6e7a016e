// The desktop backend on Windows: one WS_POPUP window drawn with GDI into a
// DIB section back buffer (only dirty rects are copied to the screen; on
// another display, and in a mirror window on every other display, the
// window has a buffer of its own size drawn at its scale), PNG pictures
// through WIC, sound through winmm's waveOut, and the image's DLL
// commands bound to the real gdi32/kernel32 functions. Includes nothing of
// Windows.
#pragma once

#include <memory>
#include <string>

#include "runtime/backend.h"
#include "runtime/presentation.h"

namespace runtime {

// Call on the thread that will run the program and its message loop. The
// options choose the program's display and its mirrors.
std::unique_ptr<Backend> make_win32_backend(const presentation::Options& options = {});

// The program's per-user state folder (under LocalAppData); empty when the
// system names none.
std::string win32_state_directory();

}  // namespace runtime
