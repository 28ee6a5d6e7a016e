/*
 * Enumerates the desktop's monitors afresh on each call and turns each one it can query into a
 * Display, collected in system order.
 */
#include "monitors.h"

#include <optional>

#include "wide_text.h"

namespace runtime::win32 {
namespace {

std::optional<presentation::Display> describe(HMONITOR monitor) {
  MONITORINFOEXW info{};
  // GetMonitorInfoW reads cbSize to tell this extended structure from the plain one, which has no
  // szDevice.
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
  const RECT& r = info.rcMonitor;
  return presentation::Display{wide_to_utf8(info.szDevice), Rect{r.left, r.top, r.right - r.left, r.bottom - r.top},
                               (info.dwFlags & MONITORINFOF_PRIMARY) != 0};
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  // A monitor whose query fails is skipped; returning TRUE keeps the enumeration going.
  if (auto d = describe(monitor)) reinterpret_cast<std::vector<presentation::Display>*>(list)->push_back(*d);
  return TRUE;
}

}  // namespace

std::vector<presentation::Display> read_monitors() {
  std::vector<presentation::Display> out;
  EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&out));
  return out;
}

}  // namespace runtime::win32
