#include "runtime/win32_backend.h"

#include <windows.h>
#include <windowsx.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "trace.h"
#include "window_drag.h"
#include "gdi_canvas.h"
#include "monitors.h"
#include "system_functions.h"
#include "wave_out_player.h"
#include "wide_text.h"

namespace runtime {
namespace {

using shared::Point;
using shared::WindowDrag;
using win32::GdiCanvas;
namespace pr = presentation;

constexpr const wchar_t* kWindowClass = L"QHSY.TimeOut.Window";
constexpr const wchar_t* kMirrorClass = L"QHSY.TimeOut.Mirror";
// Under the user's local application data: only the user can write there.
constexpr const wchar_t* kProgramFolder = L"QHSY-TimeOut";
// The timer that gives the core its turns while a modal loop of the system
// (a menu, a message box) runs.
constexpr UINT_PTR kModalTimer = 1;

// Keys without text: Escape, the arrows, Return. The menu key and Shift+F10
// arrive as WM_CONTEXTMENU.
constexpr std::pair<WPARAM, InputType> kKeys[] = {
    {VK_ESCAPE, InputType::KeyEscape},
    {VK_UP, InputType::KeyUp},
    {VK_DOWN, InputType::KeyDown},
    {VK_RETURN, InputType::KeyReturn},
};

Point pointer_on_screen() {
  POINT p{};
  GetCursorPos(&p);
  return Point{p.x, p.y};
}

bool is_move_key(WPARAM key) { return key == 'M' && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_SHIFT) < 0; }

Rect intersect(const Rect& a, const Rect& b) {
  const int32_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int32_t right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
  return Rect{left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

// The dirty rects in a window's device pixels, copied from its back buffer.
void present(HWND w, HDC from, Size client, std::span<const Rect> dirty, const pr::Placement& view) {
  HDC screen = GetDC(w);
  for (const Rect& d : dirty) {
    const Rect r = intersect(pr::to_device(view, d), Rect{0, 0, client.w, client.h});
    if (r.w > 0 && r.h > 0) BitBlt(screen, r.x, r.y, r.w, r.h, from, r.x, r.y, SRCCOPY);
  }
  ReleaseDC(w, screen);
}

// A window drawn at a scale other than 1: its own back buffer at its client
// size, and the placement it was drawn for.
struct ScaledBuffer {
  win32::BackBuffer pixels;
  pr::Placement drawn{0, 0, 0};
};

// A window showing the program's window on another display.
struct Mirror {
  std::string display;  // its display's name
  HWND window = nullptr;
  pr::WindowPlacement placement;
  bool show_pending = true;
  bool tracking_leave = false;
  std::unique_ptr<ScaledBuffer> buffer = std::make_unique<ScaledBuffer>();
};

// Dragging the window by any point: WM_NCHITTEST answering HTCAPTION would
// hand the press to the system's move loop, and a click on a button would
// never arrive. The backend moves the window itself instead, once the pointer
// has wandered past WindowDrag's threshold; a press that stays put is a click.
//
// The program lays out one logical screen, its display's size. On that
// display at 1:1 the canvas is the window's own back buffer, as always; on
// another display, and in a mirror window on every other display while
// mirroring, the window has a back buffer of its own size that the canvas
// draws at the window's scale. Clicks on either come back as logical points.
class Win32Backend final : public Backend {
 public:
  explicit Win32Backend(const pr::Options& options)
      : com_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))),
        wake_event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        options_(options),
        mirror_on_(options.mirror) {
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
    wc.lpfnWndProc = &Win32Backend::mirror_procedure;
    wc.lpszClassName = kMirrorClass;
    RegisterClassExW(&wc);
    plan_.start(displays_now(), options_.display, scale());
  }

  ~Win32Backend() override {
    player_.stop();
    close_window();
    canvas_.reset();
    UnregisterClassW(kMirrorClass, GetModuleHandleW(nullptr));
    UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr));
    timeEndPeriod(1);
    CloseHandle(wake_event_);
    if (com_) CoUninitialize();
  }

  // The logical screen: the program's display at the program's scale.
  Size screen_size() override { return plan_.screen(); }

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
    logical_ = r;
    placement_ = pr::place_window(plan_.screen(), r, plan_.bounds());
    const Rect& d = placement_.device;
    placing_ = true;
    window_ = CreateWindowExW(ex_style, kWindowClass, win32::gbk_to_wide(title).c_str(), style, d.x, d.y,
                              std::max(d.w, 1), std::max(d.h, 1), nullptr, nullptr, GetModuleHandleW(nullptr), this);
    placing_ = false;
    update_mirrors();
    return window_ != nullptr;
  }

  void close_window() override {
    if (!window_) return;
    close_mirrors(0);
    HWND window = window_;
    window_ = nullptr;
    show_pending_ = false;
    DestroyWindow(window);
  }

  void set_window_rect(const Rect& r) override {
    if (!window_) return;
    logical_ = r;
    place();
  }

  void minimise() override {
    if (window_) ShowWindow(window_, SW_MINIMIZE);
  }

  void set_stay_on_top(bool on) override {
    stay_on_top_ = on;
    if (window_)
      SetWindowPos(window_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    for (const Mirror& m : mirrors_)
      SetWindowPos(m.window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

  void set_drag_anywhere(bool on) override {
    drag_anywhere_ = on;
    if (!on && drag_.release()) ReleaseCapture();
  }

  void set_cursor(Cursor c) override {
    cursor_ = c == Cursor::Hand ? hand_ : arrow_;
    POINT p{};
    GetCursorPos(&p);
    if (HWND under = WindowFromPoint(p); under && (under == window_ || mirror_of(under))) SetCursor(cursor_);
  }

  Canvas& begin_frame() override { return *canvas_; }

  void end_frame(std::span<const Rect> dirty) override {
    if (!window_ || dirty.empty()) return;
    GdiFlush();
    present_mirrors(dirty);
    if (std::exchange(show_pending_, false)) {
      // The back buffer holds the first picture: showing paints it whole.
      ShowWindow(window_, SW_SHOW);
      UpdateWindow(window_);
      return;
    }
    if (scaled())
      present(window_, own_view_.pixels.dc(), own_view_.pixels.size(), dirty, placement_.view);
    else
      present(window_, canvas_->dc(), canvas_->size(), dirty, pr::Placement{});
  }

  int32_t display_count() override { return static_cast<int32_t>(plan_.displays().size()); }

  // The window goes to the next display, keeping its logical rect.
  void next_display() override {
    if (plan_.displays().size() < 2 || !window_) return;
    move_home(plan_.next());
  }

  void set_mirror(bool on) override {
    mirror_on_ = on;
    update_mirrors();
  }
  bool mirror() const override { return mirror_on_; }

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

  std::string gbk_from_utf8(std::string_view utf8) override { return win32::wide_to_gbk(win32::utf8_to_wide(utf8)); }
  std::string utf8_from_gbk(std::string_view gbk) override { return win32::wide_to_utf8(win32::gbk_to_wide(gbk)); }

  bool open_path(const std::string& path) override {
    const std::wstring wide = win32::utf8_to_wide(path);
    // Only a full path: a bare name would be looked up on the search path.
    if (wide.size() < 3 || wide[1] != L':' || (wide[2] != L'\\' && wide[2] != L'/')) return false;
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(window_, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
  }

  // The system's popup menu at the point, in its own look, on the window
  // (or mirror) the pointer last acted on; the choice comes back as the
  // row's number plus one.
  std::optional<int32_t> native_menu(std::span<const std::string> labels, int32_t x, int32_t y) override {
    if (!window_) return -1;
    HMENU menu = CreatePopupMenu();
    if (!menu) return -1;
    for (size_t i = 0; i < labels.size(); ++i)
      AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(i + 1), win32::gbk_to_wide(labels[i]).c_str());
    POINT at = device_point(pointer_window_, x, y);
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

  // --- Displays ---------------------------------------------------------

  double scale() const { return options_.scale > 0 ? options_.scale : 1; }

  // The displays as the system has them; the screen's size where it lists none.
  static std::vector<pr::Display> displays_now() {
    std::vector<pr::Display> now = win32::read_monitors();
    if (now.empty())
      now.push_back({"", Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}, true});
    return now;
  }

  // Drawn into its own buffer at its scale: on a display other than the one
  // laid out for, or at a scale.
  bool scaled() const { return placement_.view != pr::Placement{}; }

  // The window where its logical rect lands on its display.
  void place() {
    const pr::WindowPlacement before = placement_;
    placement_ = pr::place_window(plan_.screen(), logical_, plan_.bounds());
    if (!window_) return;
    const Rect& d = placement_.device;
    placing_ = true;
    SetWindowPos(window_, nullptr, d.x, d.y, std::max(d.w, 1), std::max(d.h, 1), SWP_NOZORDER | SWP_NOACTIVATE);
    placing_ = false;
    fit_canvas();
    // Pixels shown at the old scale are wrong at the new one.
    if (placement_.view != before.view) InvalidateRect(window_, nullptr, FALSE);
    update_mirrors();
  }

  void move_home(size_t to) {
    plan_.move_to(to);
    place();
  }

  // Displays came or went, or changed: the window stays on its display when
  // that is still there, else goes to the primary; mirrors follow.
  void displays_changed() {
    if (plan_.update(win32::read_monitors()) && window_) place();
  }

  // The window stands where the system put it (a key, a drag, a display
  // gone): on another display it is presented there, a full-screen window
  // covering it, another where it was put. True when it changed displays;
  // the move is then reported.
  bool follow_display() {
    RECT r{};
    GetWindowRect(window_, &r);
    const auto on = plan_.moved_to(Rect{r.left, r.top, r.right - r.left, r.bottom - r.top});
    if (!on) return false;
    if (!placement_.covers_display) {
      const pr::Point p = pr::window_position(plan_.screen(), plan_.displays()[*on].bounds, pr::Point{r.left, r.top});
      logical_.x = p.x;
      logical_.y = p.y;
    }
    const size_t reported = moves_reported_;
    move_home(*on);
    if (moves_reported_ == reported) report_move();
    return true;
  }

  // WindowMoved at the window's logical place: where the backend put it,
  // or where the system's move puts it on the logical screen. A minimised
  // window stands far off the desktop, and keeps its place for its return.
  void report_move() {
    const Point at = window_position();
    if (IsIconic(window_)) return push(InputType::WindowMoved, at.x, at.y);
    const Rect& d = placement_.device;
    if (at.x != d.x || at.y != d.y) {
      const pr::Point p = pr::window_position(plan_.screen(), plan_.bounds(), pr::Point{at.x, at.y});
      logical_.x = p.x;
      logical_.y = p.y;
      placement_ = pr::place_window(plan_.screen(), logical_, plan_.bounds());
    }
    ++moves_reported_;
    push(InputType::WindowMoved, logical_.x, logical_.y);
  }

  // --- Mirrors ----------------------------------------------------------

  // One mirror on every display but the window's own while mirroring; none
  // otherwise. A mirror shows the whole window scaled to fit its display.
  void update_mirrors() {
    if (!window_) return;
    const std::vector<pr::Display>& displays = plan_.displays();
    const std::vector<size_t> wanted = mirror_on_ ? plan_.mirror_displays() : std::vector<size_t>{};
    for (size_t k = mirrors_.size(); k-- > 0;) {
      const bool keep =
          std::any_of(wanted.begin(), wanted.end(), [&](size_t i) { return displays[i].name == mirrors_[k].display; });
      if (!keep) close_mirrors(k, k + 1);
    }
    const Size window{std::max(logical_.w, 1), std::max(logical_.h, 1)};
    for (size_t i : wanted) {
      const pr::WindowPlacement placed = pr::place_mirror(window, displays[i].bounds);
      auto m = std::find_if(mirrors_.begin(), mirrors_.end(),
                            [&](const Mirror& x) { return x.display == displays[i].name; });
      if (m == mirrors_.end()) {
        HWND w = open_mirror(placed.device);
        if (!w) {
          std::fprintf(stderr, "mirror on %s: cannot open its window\n", displays[i].name.c_str());
          continue;
        }
        // Shown with its first frame: its back buffer is blank until then.
        mirrors_.push_back(Mirror{displays[i].name, w, placed, true, false, std::make_unique<ScaledBuffer>()});
        continue;
      }
      if (placed == m->placement) continue;
      m->placement = placed;
      const Rect& d = placed.device;
      SetWindowPos(m->window, nullptr, d.x, d.y, d.w, d.h, SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(m->window, nullptr, FALSE);
    }
    fit_views();
  }

  // The canvas draws into the buffer of each window shown at a scale; a
  // buffer new or drawn for another placement starts blank (its letterbox
  // black), so the core draws it whole.
  void fit_views() {
    std::vector<win32::GdiView> views;
    bool fresh = false;
    auto fit = [&](ScaledBuffer& b, const pr::WindowPlacement& shown) {
      const Size s{shown.device.w, shown.device.h};
      if (s != b.pixels.size() || shown.view != b.drawn) {
        if (!b.pixels.resize(s)) return;
        b.drawn = shown.view;
        fresh = true;
      }
      views.push_back(win32::GdiView{b.pixels.dc(), shown.view});
    };
    if (window_ && scaled())
      fit(own_view_, placement_);
    else if (own_view_.pixels.size() != Size{} && own_view_.pixels.resize(Size{}))
      own_view_.drawn = pr::Placement{0, 0, 0};
    for (Mirror& m : mirrors_) fit(*m.buffer, m.placement);
    canvas_->set_views(views);
    if (fresh) push(InputType::Exposed);
  }

  // Never in the taskbar.
  HWND open_mirror(const Rect& d) {
    const DWORD ex_style = WS_EX_TOOLWINDOW | (stay_on_top_ ? WS_EX_TOPMOST : 0);
    return CreateWindowExW(ex_style, kMirrorClass, L"", WS_POPUP | WS_CLIPCHILDREN, d.x, d.y, std::max(d.w, 1),
                           std::max(d.h, 1), nullptr, nullptr, GetModuleHandleW(nullptr), this);
  }

  void close_mirrors(size_t from, size_t to = SIZE_MAX) {
    to = std::min(to, mirrors_.size());
    // Out of the list first: destroying sends messages that look for it.
    std::vector<Mirror> closing(std::make_move_iterator(mirrors_.begin() + static_cast<std::ptrdiff_t>(from)),
                                std::make_move_iterator(mirrors_.begin() + static_cast<std::ptrdiff_t>(to)));
    mirrors_.erase(mirrors_.begin() + static_cast<std::ptrdiff_t>(from),
                   mirrors_.begin() + static_cast<std::ptrdiff_t>(to));
    // Not drawn into once their buffers go.
    fit_views();
    for (const Mirror& m : closing) DestroyWindow(m.window);
  }

  void present_mirrors(std::span<const Rect> dirty) {
    for (Mirror& m : mirrors_) {
      if (std::exchange(m.show_pending, false)) {
        ShowWindow(m.window, SW_SHOWNOACTIVATE);
        UpdateWindow(m.window);
        continue;
      }
      present(m.window, m.buffer->pixels.dc(), m.buffer->pixels.size(), dirty, m.placement.view);
    }
  }

  Mirror* mirror_of(HWND w) {
    for (Mirror& m : mirrors_)
      if (m.window == w) return &m;
    return nullptr;
  }

  // --- Input ------------------------------------------------------------

  // How a window of the program shows the logical window: nullopt for the
  // window itself at 1:1 and for no window of ours.
  const pr::WindowPlacement* presentation_of(HWND w) {
    if (w == window_) return scaled() ? &placement_ : nullptr;
    const Mirror* m = mirror_of(w);
    return m ? &m->placement : nullptr;
  }

  // A client point of one of the program's windows as a client point of the
  // logical window; nullopt in a letterbox.
  std::optional<pr::Point> logical_point(HWND w, int32_t x, int32_t y) {
    if (const pr::WindowPlacement* shown = presentation_of(w))
      return pr::client_point(*shown, Size{logical_.w, logical_.h}, pr::Point{x, y});
    return pr::Point{x, y};
  }
  std::optional<pr::Point> logical_point(HWND w, LPARAM l) {
    return logical_point(w, GET_X_LPARAM(l), GET_Y_LPARAM(l));
  }

  // A logical client point on a window of the program, in screen coordinates.
  POINT device_point(HWND w, int32_t x, int32_t y) {
    if (w != window_ && !mirror_of(w)) w = window_;
    POINT at{x, y};
    if (const pr::WindowPlacement* shown = presentation_of(w)) {
      const Rect r = pr::to_device(shown->view, Rect{x, y, 0, 0});
      at = POINT{r.x, r.y};
    }
    ClientToScreen(w, &at);
    return at;
  }

  // The right button's release or the keyboard (the menu key, Shift+F10):
  // the system's own signal for a context menu.
  void context_menu(HWND w, LPARAM l) {
    if (GET_X_LPARAM(l) == -1 && GET_Y_LPARAM(l) == -1) return push(InputType::MenuKey);
    POINT at{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    ScreenToClient(w, &at);
    pointer_window_ = w;
    if (const auto p = logical_point(w, at.x, at.y)) push(InputType::ContextClick, p->x, p->y);
  }

  void key_down(WPARAM w) {
    if (is_move_key(w)) return next_display();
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

  void press(HWND w, LPARAM l, bool second_of_double) {
    const auto p = logical_point(w, l);
    if (!p) return;
    pointer_window_ = w;
    push(InputType::MouseDown, p->x, p->y);
    if (second_of_double) push(InputType::DoubleClick, p->x, p->y);
    SetCapture(w);
    if (drag_anywhere_ && w == window_) drag_.press(pointer_on_screen(), window_position());
  }

  void release(HWND w, LPARAM l) {
    const bool dragged = drag_.release();
    ReleaseCapture();
    if (dragged) {
      // Released after a drag: no unit sees a click.
      push(InputType::MouseUp, -1, -1);
      if (!follow_display()) report_move();
    } else {
      const auto p = logical_point(w, l);
      push(InputType::MouseUp, p ? p->x : -1, p ? p->y : -1);
    }
  }

  void move(HWND w, LPARAM l, bool& tracking_leave) {
    if (!tracking_leave) {
      TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, w, 0};
      tracking_leave = TrackMouseEvent(&track) != FALSE;
    }
    // Screen coordinates: the window moves under the pointer while dragged.
    if (const auto to = drag_.motion(pointer_on_screen())) {
      SetWindowPos(window_, nullptr, to->x, to->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (!drag_.dragging()) {
      pointer_window_ = w;
      const auto p = logical_point(w, l);
      push(InputType::MouseMove, p ? p->x : -1, p ? p->y : -1);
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

  // The canvas is the client area at 1:1, else the window's logical size;
  // a new one is blank, so the core draws it whole.
  void fit_canvas() {
    Size s{logical_.w, logical_.h};
    if (!scaled()) {
      RECT client{};
      GetClientRect(window_, &client);
      s = Size{client.right, client.bottom};
    }
    if (s.w > 0 && s.h > 0 && s != canvas_->size() && canvas_->resize(s)) push(InputType::Exposed);
  }

  // The back buffer a window of the program is painted from.
  HDC buffer_of(HWND w) {
    if (const Mirror* m = mirror_of(w)) return m->buffer->pixels.dc();
    return scaled() ? own_view_.pixels.dc() : canvas_->dc();
  }

  void paint(HWND w) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(w, &paint);
    const RECT& r = paint.rcPaint;
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, buffer_of(w), r.left, r.top, SRCCOPY);
    EndPaint(w, &paint);
  }

  // What the window and its mirrors share: the pointer, the keyboard, the
  // cursor, the picture. Nullopt: the message is the window's own.
  std::optional<LRESULT> handle_shown(HWND window, UINT message, WPARAM w, LPARAM l, bool& tracking_leave) {
    switch (message) {
      case WM_LBUTTONDOWN: press(window, l, false); return 0;
      case WM_LBUTTONDBLCLK: press(window, l, true); return 0;
      case WM_LBUTTONUP: release(window, l); return 0;
      case WM_MOUSEMOVE: move(window, l, tracking_leave); return 0;
      case WM_MOUSELEAVE:
        tracking_leave = false;
        if (!drag_.dragging()) push(InputType::MouseMove, -1, -1);
        return 0;
      case WM_CHAR: typed(w); return 0;
      case WM_KEYDOWN: key_down(w); return std::nullopt;
      case WM_CONTEXTMENU: context_menu(window, l); return 0;
      case WM_SETCURSOR:
        if (LOWORD(l) == HTCLIENT) {
          SetCursor(cursor_);
          return TRUE;
        }
        return std::nullopt;
      case WM_ERASEBKGND: return 1;  // the back buffer (and letterbox) covers every pixel
      case WM_PAINT: paint(window); return 0;
      case WM_CLOSE: push(InputType::CloseRequest); return 0;
      default: return std::nullopt;
    }
  }

  LRESULT handle(UINT message, WPARAM w, LPARAM l) {
    if (const auto done = handle_shown(window_, message, w, l, tracking_leave_)) return *done;
    switch (message) {
      case WM_TIMER:
        if (w == kModalTimer) {
          modal_timer();
          return 0;
        }
        break;
      case WM_MOVE:
        // While dragging, one WindowMoved follows the release instead; a
        // system move loop is followed to another display once it ends.
        if (drag_.dragging()) return 0;
        if (placing_ || in_size_move_ || !follow_display()) report_move();
        return 0;
      case WM_ENTERSIZEMOVE: in_size_move_ = true; break;
      case WM_EXITSIZEMOVE:
        in_size_move_ = false;
        follow_display();
        break;
      case WM_SIZE:
        if (w != SIZE_MINIMIZED) fit_canvas();
        return 0;
      case WM_DISPLAYCHANGE: displays_changed(); break;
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

  LRESULT handle_mirror(HWND window, UINT message, WPARAM w, LPARAM l) {
    Mirror* m = mirror_of(window);
    if (!m) return DefWindowProcW(window, message, w, l);
    bool tracking_leave = m->tracking_leave;
    const auto done = handle_shown(window, message, w, l, tracking_leave);
    // The handler may have closed mirrors (the move key): look it up again.
    if (Mirror* still = mirror_of(window)) still->tracking_leave = tracking_leave;
    return done ? *done : DefWindowProcW(window, message, w, l);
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

  static LRESULT CALLBACK mirror_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
      auto* backend = static_cast<Win32Backend*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(backend));
    }
    auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!backend) return DefWindowProcW(window, message, w, l);
    return backend->handle_mirror(window, message, w, l);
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

  pr::Options options_;
  pr::DisplayPlan plan_;
  Rect logical_;  // the window's rect on it
  pr::WindowPlacement placement_;
  bool placing_ = false;       // the backend itself is moving the window
  bool in_size_move_ = false;  // the system's move loop runs
  size_t moves_reported_ = 0;
  HWND pointer_window_ = nullptr;  // where the pointer last acted: a menu opens there
  bool mirror_on_ = false;
  std::vector<Mirror> mirrors_;
  ScaledBuffer own_view_;  // the window's, while it is scaled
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
std::string Win32Backend::state_directory() { return win32_state_directory(); }

}  // namespace

std::string win32_state_directory() {
  const std::wstring base = local_app_data();
  return base.empty() ? std::string() : ansi_folder(base + L'\\' + kProgramFolder);
}

std::unique_ptr<Backend> make_win32_backend(const presentation::Options& options) {
  return std::make_unique<Win32Backend>(options);
}

}  // namespace runtime
