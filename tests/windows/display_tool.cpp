// What the Windows display tests do to the system from outside the program,
// as a user or the shell would:
//   display_tool monitors                   the monitors as the system lists them
//   display_tool detach DEVICE              "disconnect this display" (\\.\DISPLAY2)
//   display_tool attach DEVICE WxH X,Y      connect it again at that mode and place
//   display_tool move X Y                   move the program's window, as Win+Shift+arrow does
// Exit code 0 when the system did it.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string_view>

namespace {

BOOL CALLBACK print_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  const RECT& r = info.rcMonitor;
  std::wprintf(L"%ls %ld,%ld %ldx%ld%ls\n", info.szDevice, r.left, r.top, r.right - r.left, r.bottom - r.top,
               (info.dwFlags & MONITORINFOF_PRIMARY) ? L" primary" : L"");
  return TRUE;
}

// A zero size with a position detaches the display; a size attaches it.
int set_display(const wchar_t* device, DWORD width, DWORD height, LONG x, LONG y) {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  mode.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
  mode.dmPelsWidth = width;
  mode.dmPelsHeight = height;
  mode.dmPosition = POINTL{x, y};
  const LONG staged = ChangeDisplaySettingsExW(device, &mode, nullptr, CDS_UPDATEREGISTRY | CDS_NORESET, nullptr);
  const LONG applied = ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr);
  if (staged == DISP_CHANGE_SUCCESSFUL && applied == DISP_CHANGE_SUCCESSFUL) return 0;
  std::fprintf(stderr, "display settings refused: %ld, %ld\n", staged, applied);
  return 1;
}

int move_program_window(LONG x, LONG y) {
  HWND window = FindWindowW(L"QHSY.TimeOut.Window", nullptr);
  if (!window) {
    std::fprintf(stderr, "no program window\n");
    return 1;
  }
  return SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring_view command = argc > 1 ? argv[1] : L"";
  DWORD width = 0, height = 0;
  LONG x = 0, y = 0;
  if (command == L"monitors" && argc == 2) return EnumDisplayMonitors(nullptr, nullptr, &print_monitor, 0) ? 0 : 1;
  if (command == L"detach" && argc == 3) return set_display(argv[2], 0, 0, 0, 0);
  if (command == L"attach" && argc == 5 && std::swscanf(argv[3], L"%lux%lu", &width, &height) == 2 &&
      std::swscanf(argv[4], L"%ld,%ld", &x, &y) == 2)
    return set_display(argv[2], width, height, x, y);
  if (command == L"move" && argc == 4 && std::swscanf(argv[2], L"%ld", &x) == 1 &&
      std::swscanf(argv[3], L"%ld", &y) == 1)
    return move_program_window(x, y);
  std::fprintf(stderr, "usage: display_tool monitors | detach DEVICE | attach DEVICE WxH X,Y | move X Y\n");
  return 2;
}
