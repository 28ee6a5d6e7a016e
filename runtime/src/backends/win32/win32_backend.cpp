#include "runtime/win32_backend.h"

#include <windows.h>
#include <windowsx.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

#include "../../trace.h"
#include "../sdl/window_drag.h"
#include "gdi_canvas.h"
#include "system_functions.h"
#include "wave_out_player.h"
#include "wide_text.h"

namespace runtime {
namespace {

using sdl::Point;
using sdl::WindowDrag;
using win32::GdiCanvas;

constexpr const wchar_t* kWindowClass = L"QHSY.TimeOut.Window";
// Under the user's local application data: only the user can write there.
constexpr const wchar_t* kProgramFolder = L"QHSY-TimeOut";
// The timer that gives the core its turns while a modal loop of the system
// (a menu, a message box) runs.
constexpr UINT_PTR kModalTimer = 1;

// Keys without text: Escape, the arrows, Return. The menu key and Shift+F10
// arrive as WM_CONTEXTMENU.
constexpr std::pair<WPARAM, InputType> kKeys[] = {
    {VK_ESCAPE, InputType::KeyEscape}, {VK_UP, InputType::KeyUp},
    {VK_DOWN, InputType::KeyDown},     {VK_RETURN, InputType::KeyReturn},
};

Point pointer_on_screen() {
  POINT p{};
  GetCursorPos(&p);
  return Point{p.x, p.y};
}

// Dragging the window by any point: WM_NCHITTEST answering HTCAPTION would
// hand the press to the system's move loop, and a click on a button would
// never arrive. The backend moves the window itself instead, once the pointer
// has wandered past WindowDrag's threshold; a press that stays put is a click.
class Win32Backend final : public Backend {
 public:
  Win32Backend()
      : com_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))),
        wake_event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    // Timers and waits to the millisecond, not the default 15.6 ms tick.
    timeBeginPeriod(1);
    QueryPerformanceFrequency(&frequency_);
    arrow_ = LoadCursorW(nullptr, IDC_ARROW);
    hand_ = LoadCursorW(nullptr, IDC_HAND);
    cursor_ = arrow_;
    canvas_ = std::make_unique<GdiCanvas>();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &Win32Backend::window_procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(kIconGroup));
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
  }

  ~Win32Backend() override {
    player_.stop();
    close_window();
    canvas_.reset();
    UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr));
    timeEndPeriod(1);
    CloseHandle(wake_event_);
    if (com_) CoUninitialize();
  }

  Size screen_size() override { return Size{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

  int64_t monotonic_ms() override {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // Whole seconds first: counter * 1000 would overflow after long uptimes.
    const int64_t ticks = now.QuadPart, per_second = frequency_.QuadPart;
    return ticks / per_second * 1000 + ticks % per_second * 1000 / per_second;
  }

  SystemTime local_time() override {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    SystemTime t{};
    std::memcpy(&t, &now, sizeof t);
    return t;
  }

  void sleep_ms(int32_t ms) override { player_.sleep(ms); }

  bool open_window(std::string_view title, const Rect& r, bool visible) override {
    if (window_) return false;
    // Shown with its first frame: the created handler usually moves and sizes
    // it, and it would flash at its first place and size.
    const DWORD style = WS_POPUP | WS_CLIPCHILDREN;
    show_pending_ = visible;
    const DWORD ex_style = WS_EX_APPWINDOW | (stay_on_top_ ? WS_EX_TOPMOST : 0);
    if (!canvas_->resize(Size{r.w, r.h})) return false;
    window_ = CreateWindowExW(ex_style, kWindowClass, win32::gbk_to_wide(title).c_str(), style, r.x, r.y,
                              std::max(r.w, 1), std::max(r.h, 1), nullptr, nullptr, GetModuleHandleW(nullptr), this);
    return window_ != nullptr;
  }

  void close_window() override {
    if (!window_) return;
    HWND window = window_;
    window_ = nullptr;
    show_pending_ = false;
    DestroyWindow(window);
  }

  void set_window_rect(const Rect& r) override {
    if (window_)
      SetWindowPos(window_, nullptr, r.x, r.y, std::max(r.w, 1), std::max(r.h, 1), SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void minimise() override {
    if (window_) ShowWindow(window_, SW_MINIMIZE);
  }

  void set_stay_on_top(bool on) override {
    stay_on_top_ = on;
    if (window_)
      SetWindowPos(window_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

  void set_drag_anywhere(bool on) override {
    drag_anywhere_ = on;
    if (!on && drag_.release()) ReleaseCapture();
  }

  void set_cursor(Cursor c) override {
    cursor_ = c == Cursor::Hand ? hand_ : arrow_;
    POINT p{};
    GetCursorPos(&p);
    if (window_ && WindowFromPoint(p) == window_) SetCursor(cursor_);
  }

  Canvas& begin_frame() override { return *canvas_; }

  void end_frame(std::span<const Rect> dirty) override {
    if (!window_ || dirty.empty()) return;
    GdiFlush();
    if (std::exchange(show_pending_, false)) {
      // The back buffer holds the first picture: showing paints it whole.
      ShowWindow(window_, SW_SHOW);
      UpdateWindow(window_);
      return;
    }
    HDC screen = GetDC(window_);
    const Size s = canvas_->size();
    for (const Rect& d : dirty) {
      const int32_t left = std::max(d.x, 0), top = std::max(d.y, 0);
      const int32_t right = std::min(d.x + d.w, s.w), bottom = std::min(d.y + d.h, s.h);
      if (right > left && bottom > top)
        BitBlt(screen, left, top, right - left, bottom - top, canvas_->dc(), left, top, SRCCOPY);
    }
    ReleaseDC(window_, screen);
  }

  FontId open_font(const FontSpec& request) override { return canvas_->open_font(request); }
  ImageId load_png(std::span<const uint8_t> png) override { return canvas_->load_png(png); }

  bool add_font_file(const std::string& path) override {
    const bool added = AddFontResourceW(win32::gbk_to_wide(path).c_str()) > 0;
    canvas_->forget_font_matches();
    return added;
  }

  bool remove_font_file(const std::string& path) override {
    const bool removed = RemoveFontResourceW(win32::gbk_to_wide(path).c_str()) != 0;
    canvas_->forget_font_matches();
    return removed;
  }

  DllCall bind_dll_command(std::string_view library, std::string_view function) override {
    return win32::bind_system_function(library, function, [this] { canvas_->forget_font_matches(); });
  }

  bool wait_event(InputEvent& out, int64_t deadline_ms) override {
    for (;;) {
      pump_messages();
      if (!pending_.empty()) {
        out = std::move(pending_.front());
        pending_.pop_front();
        return true;
      }
      DWORD timeout = INFINITE;
      if (deadline_ms >= 0) {
        const int64_t left = deadline_ms - monotonic_ms();
        if (left <= 0) return false;
        timeout = static_cast<DWORD>(std::min<int64_t>(left, INFINITE - 1));
      }
      const DWORD woke = MsgWaitForMultipleObjectsEx(1, &wake_event_, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      if (woke == WAIT_OBJECT_0) push(InputType::Wake);
    }
  }

  void wake() override { SetEvent(wake_event_); }

  void play_wav(std::span<const uint8_t> wav) override { player_.play(wav); }
  void stop_sound() override { player_.stop(); }

  void show_error(std::string_view title, std::string_view message) override {
    MessageBoxW(window_, win32::gbk_to_wide(message).c_str(), win32::gbk_to_wide(title).c_str(), MB_ICONERROR);
  }

  void show_message(std::string_view title, std::string_view text) override {
    if (Trace& trace = Trace::instance(); trace.on())
      trace.line("message " + std::string(title) + " | " + std::string(text));
    const std::wstring wide_title = win32::gbk_to_wide(title), wide_text = win32::gbk_to_wide(text);
    modal([&] { MessageBoxW(window_, wide_text.c_str(), wide_title.c_str(), MB_ICONINFORMATION | MB_OK); });
  }

  bool open_path(const std::string& path) override {
    const std::wstring wide = win32::utf8_to_wide(path);
    // Only a full path: a bare name would be looked up on the search path.
    if (wide.size() < 3 || wide[1] != L':' || (wide[2] != L'\\' && wide[2] != L'/')) return false;
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(window_, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
  }

  // The system's popup menu at the point, in its own look; the choice comes
  // back as the row's number plus one.
  std::optional<int32_t> native_menu(std::span<const std::string> labels, int32_t x, int32_t y) override {
    if (!window_) return -1;
    HMENU menu = CreatePopupMenu();
    if (!menu) return -1;
    for (size_t i = 0; i < labels.size(); ++i)
      AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(i + 1), win32::gbk_to_wide(labels[i]).c_str());
    POINT at{x, y};
    ClientToScreen(window_, &at);
    // The menu closes on a click elsewhere only if its owner is in front.
    SetForegroundWindow(window_);
    int chosen = 0;
    modal([&] {
      chosen = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_LEFTALIGN,
                                               at.x, at.y, 0, window_, nullptr));
    });
    PostMessageW(window_, WM_NULL, 0, 0);
    DestroyMenu(menu);
    return chosen - 1;
  }

  void set_modal_turn(ModalTurn turn) override { modal_turn_ = std::move(turn); }

  std::string font_directory() override;
  std::string state_directory() override;

 private:
  static constexpr int kIconGroup = 129;

  void push(InputType type, int32_t x = 0, int32_t y = 0, std::string text = {}) {
    pending_.push_back(InputEvent{type, x, y, std::move(text)});
  }

  // Runs a modal loop of the system with the core's turns on a timer of the
  // window, which the loop dispatches: the countdown goes on behind it.
  template <typename Loop>
  void modal(Loop loop) {
    in_modal_ = true;
    schedule_turn(monotonic_ms());
    loop();
    if (window_) KillTimer(window_, kModalTimer);
    in_modal_ = false;
  }

  // The next turn at the core's next deadline (-1: nothing is due).
  void schedule_turn(int64_t deadline) {
    if (!window_ || !modal_turn_ || deadline < 0) return;
    const int64_t left = std::max<int64_t>(deadline - monotonic_ms(), 1);
    SetTimer(window_, kModalTimer, static_cast<UINT>(std::min<int64_t>(left, USER_TIMER_MAXIMUM)), nullptr);
  }

  void modal_timer() {
    KillTimer(window_, kModalTimer);
    if (in_modal_ && modal_turn_) schedule_turn(modal_turn_());
  }

  // The right button's release or the keyboard (the menu key, Shift+F10):
  // the system's own signal for a context menu.
  void context_menu(LPARAM l) {
    if (GET_X_LPARAM(l) == -1 && GET_Y_LPARAM(l) == -1) return push(InputType::MenuKey);
    POINT at{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    ScreenToClient(window_, &at);
    push(InputType::ContextClick, at.x, at.y);
  }

  void key_down(WPARAM w) {
    for (auto [key, type] : kKeys)
      if (key == w) return push(type);
  }

  void pump_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  Point window_position() const {
    RECT r{};
    GetWindowRect(window_, &r);
    return Point{r.left, r.top};
  }

  void press(LPARAM l, bool second_of_double) {
    const int32_t x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
    push(InputType::MouseDown, x, y);
    if (second_of_double) push(InputType::DoubleClick, x, y);
    SetCapture(window_);
    if (drag_anywhere_) drag_.press(pointer_on_screen(), window_position());
  }

  void release(LPARAM l) {
    const bool dragged = drag_.release();
    ReleaseCapture();
    if (dragged) {
      // Released after a drag: no unit sees a click.
      push(InputType::MouseUp, -1, -1);
      const Point at = window_position();
      push(InputType::WindowMoved, at.x, at.y);
    } else {
      push(InputType::MouseUp, GET_X_LPARAM(l), GET_Y_LPARAM(l));
    }
  }

  void move(LPARAM l) {
    if (!tracking_leave_) {
      TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window_, 0};
      tracking_leave_ = TrackMouseEvent(&track) != FALSE;
    }
    // Screen coordinates: the window moves under the pointer while dragged.
    if (const auto to = drag_.motion(pointer_on_screen())) {
      SetWindowPos(window_, nullptr, to->x, to->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (!drag_.dragging()) {
      push(InputType::MouseMove, GET_X_LPARAM(l), GET_Y_LPARAM(l));
    }
  }

  void typed(WPARAM w) {
    const auto c = static_cast<wchar_t>(w);
    if (c == L'\b') {
      push(InputType::KeyBackspace);
    } else if (c >= L' ') {
      std::string gbk = win32::wide_to_gbk(std::wstring_view(&c, 1));
      if (!gbk.empty()) push(InputType::TextInput, 0, 0, std::move(gbk));
    }
  }

  void resized() {
    RECT client{};
    GetClientRect(window_, &client);
    const Size s{client.right, client.bottom};
    if (s.w > 0 && s.h > 0 && s != canvas_->size() && canvas_->resize(s)) push(InputType::Exposed);
  }

  LRESULT handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
      case WM_LBUTTONDOWN: press(l, false); return 0;
      case WM_LBUTTONDBLCLK: press(l, true); return 0;
      case WM_LBUTTONUP: release(l); return 0;
      case WM_MOUSEMOVE: move(l); return 0;
      case WM_MOUSELEAVE:
        tracking_leave_ = false;
        if (!drag_.dragging()) push(InputType::MouseMove, -1, -1);
        return 0;
      case WM_CHAR: typed(w); return 0;
      case WM_KEYDOWN: key_down(w); break;
      case WM_CONTEXTMENU: context_menu(l); return 0;
      case WM_TIMER:
        if (w == kModalTimer) {
          modal_timer();
          return 0;
        }
        break;
      case WM_MOVE:
        // While dragging, one WindowMoved follows the release instead.
        if (!drag_.dragging()) {
          const Point at = window_position();
          push(InputType::WindowMoved, at.x, at.y);
        }
        return 0;
      case WM_SIZE:
        if (w != SIZE_MINIMIZED) resized();
        return 0;
      case WM_SETCURSOR:
        if (LOWORD(l) == HTCLIENT) {
          SetCursor(cursor_);
          return TRUE;
        }
        break;
      case WM_ERASEBKGND: return 1;  // the back buffer covers every pixel
      case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window_, &paint);
        const RECT& r = paint.rcPaint;
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, canvas_->dc(), r.left, r.top, SRCCOPY);
        EndPaint(window_, &paint);
        return 0;
      }
      case WM_CLOSE: push(InputType::CloseRequest); return 0;
      case WM_QUERYENDSESSION: return TRUE;
      case WM_ENDSESSION:
        // The system may end the process as soon as this returns, so the
        // window closes now, as its close button would close it.
        if (w) deliver_urgent(InputEvent{InputType::CloseRequest, 0, 0, {}});
        return 0;
      default: break;
    }
    return DefWindowProcW(window_, message, w, l);
  }

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
      auto* backend = static_cast<Win32Backend*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(backend));
      backend->window_ = window;
    }
    auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!backend || backend->window_ != window) return DefWindowProcW(window, message, w, l);
    return backend->handle(message, w, l);
  }

  bool com_;
  HANDLE wake_event_;
  LARGE_INTEGER frequency_{};
  HCURSOR arrow_ = nullptr, hand_ = nullptr, cursor_ = nullptr;
  HWND window_ = nullptr;
  bool show_pending_ = false;
  bool stay_on_top_ = false;
  bool drag_anywhere_ = false;
  bool tracking_leave_ = false;
  bool in_modal_ = false;
  ModalTurn modal_turn_;
  WindowDrag drag_;
  std::unique_ptr<GdiCanvas> canvas_;
  win32::WaveOutPlayer player_;
  std::deque<InputEvent> pending_;
};

// The ANSI code page is what the program's file and font calls take; a
// folder it can't spell is used by its short (8.3) name. Ends in a separator.
std::string ansi_folder(std::wstring folder) {
  CreateDirectoryW(folder.c_str(), nullptr);
  folder += L'\\';
  auto to_ansi = [](const std::wstring& wide, bool& lossy) {
    BOOL used_default = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, &used_default);
    std::string ansi(static_cast<size_t>(std::max(n, 1)), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, ansi.data(), n, nullptr, &used_default);
    ansi.resize(std::strlen(ansi.c_str()));
    lossy = used_default != FALSE;
    return ansi;
  };
  bool lossy = false;
  std::string ansi = to_ansi(folder, lossy);
  if (lossy) {
    wchar_t short_path[MAX_PATH] = {};
    const DWORD n = GetShortPathNameW(folder.c_str(), short_path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    ansi = to_ansi(short_path, lossy);
    if (lossy) return {};
  }
  return ansi;
}

std::wstring local_app_data() {
  wchar_t base[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, base))) return {};
  return base;
}

std::string Win32Backend::font_directory() {
  if (const std::wstring base = local_app_data(); !base.empty()) return ansi_folder(base + L'\\' + kProgramFolder);
  wchar_t temp[MAX_PATH] = {};
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  if (length == 0 || length >= MAX_PATH) return {};
  return ansi_folder(std::wstring(temp, length) + kProgramFolder);
}

// %LOCALAPPDATA%\QHSY-TimeOut\: kept across reboots, the user's own.
std::string Win32Backend::state_directory() {
  const std::wstring base = local_app_data();
  return base.empty() ? std::string() : ansi_folder(base + L'\\' + kProgramFolder);
}

}  // namespace

std::unique_ptr<Backend> make_win32_backend() { return std::make_unique<Win32Backend>(); }

}  // namespace runtime
