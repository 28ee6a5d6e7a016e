// The system's monitors as the presentation arithmetic takes them. A
// monitor's name is its device name (\\.\DISPLAY2); a choice may leave out
// the \\.\ in front.
#pragma once

#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/presentation.h"

namespace runtime::win32 {

// In the system's order; coordinates are the desktop's (this process is not
// DPI-aware, so the system's scaled ones).
std::vector<presentation::Display> read_monitors();

// The monitor that holds most of a window (the nearest if none), by its
// index in `monitors`; nullopt when the list no longer has it.
std::optional<size_t> monitor_of(HWND window, std::span<const presentation::Display> monitors);

// The monitor a setting names: a number, a device name, or a device name
// without its \\.\ prefix.
std::optional<size_t> choose_monitor(std::span<const presentation::Display> monitors, std::string_view wanted);

}  // namespace runtime::win32
