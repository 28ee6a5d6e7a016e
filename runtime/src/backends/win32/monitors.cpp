#include "monitors.h"

#include "wide_text.h"

namespace runtime::win32 {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";

std::optional<presentation::Display> describe(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
  const RECT& r = info.rcMonitor;
  return presentation::Display{wide_to_utf8(info.szDevice), Rect{r.left, r.top, r.right - r.left, r.bottom - r.top},
                               (info.dwFlags & MONITORINFOF_PRIMARY) != 0};
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  if (auto d = describe(monitor)) reinterpret_cast<std::vector<presentation::Display>*>(list)->push_back(*d);
  return TRUE;
}

}  // namespace

std::vector<presentation::Display> read_monitors() {
  std::vector<presentation::Display> out;
  EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&out));
  return out;
}

std::optional<size_t> monitor_of(HWND window, std::span<const presentation::Display> monitors) {
  const auto d = describe(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
  if (!d) return std::nullopt;
  for (size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i].name == d->name) return i;
  return std::nullopt;
}

std::optional<size_t> choose_monitor(std::span<const presentation::Display> monitors, std::string_view wanted) {
  if (auto chosen = presentation::choose(monitors, wanted)) return chosen;
  if (wanted.starts_with(kDevicePrefix)) return std::nullopt;
  return presentation::choose(monitors, std::string(kDevicePrefix) + std::string(wanted));
}

}  // namespace runtime::win32
