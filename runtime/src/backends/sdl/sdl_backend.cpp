#include "runtime/sdl_backend.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "../../trace.h"
#include "display_watch.h"
#include "sdl_displays.h"
#include "gbk_text.h"
#include "signal_watch.h"
#include "sound_player.h"
#include "surface_canvas.h"
#include "system_handler.h"
#include "user_font_directory.h"
#include "user_state_directory.h"
#include "window_drag.h"
#include "x11_monitors.h"

namespace runtime {
namespace {

using sdl::Point;
using sdl::SoundPlayer;
namespace pr = presentation;

Point global_pointer() {
  Point p;
  SDL_GetGlobalMouseState(&p.x, &p.y);
  return p;
}

// The window events that mean the picture must be drawn again whole.
bool needs_redraw(Uint8 window_event) {
  static constexpr Uint8 kRedraw[] = {SDL_WINDOWEVENT_EXPOSED, SDL_WINDOWEVENT_SHOWN, SDL_WINDOWEVENT_RESTORED,
                                      SDL_WINDOWEVENT_SIZE_CHANGED};
  return std::find(std::begin(kRedraw), std::end(kRedraw), window_event) != std::end(kRedraw);
}

// Keys without text, each with the modifier it needs (0: any).
struct KeyRule {
  SDL_Keycode key;
  Uint16 modifier;
  InputType type;
};
constexpr KeyRule kKeys[] = {
    {SDLK_BACKSPACE, 0, InputType::KeyBackspace}, {SDLK_APPLICATION, 0, InputType::MenuKey},
    {SDLK_F10, KMOD_SHIFT, InputType::MenuKey},   {SDLK_ESCAPE, 0, InputType::KeyEscape},
    {SDLK_UP, 0, InputType::KeyUp},               {SDLK_DOWN, 0, InputType::KeyDown},
    {SDLK_RETURN, 0, InputType::KeyReturn},       {SDLK_KP_ENTER, 0, InputType::KeyReturn},
};

// Dummy and offscreen drivers (tests without a screen) show no dialogs,
// since nobody could close them.
bool shows_dialogs(bool video) {
  const char* driver = video ? SDL_GetCurrentVideoDriver() : nullptr;
  return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

// A window showing the program's window on another display.
struct Mirror {
  std::string display;  // its display's name
  SDL_Window* window = nullptr;
  Uint32 id = 0;
  SDL_Surface* surface = nullptr;
  pr::WindowPlacement placement;
  bool show_pending = true;
};

bool is_move_key(const SDL_Keysym& k) {
  return k.sym == SDLK_m && (k.mod & KMOD_CTRL) && (k.mod & KMOD_SHIFT);
}

class SdlBackend final : public Backend {
 public:
  explicit SdlBackend(const pr::Options& options) : options_(options), mirror_on_(options.mirror) {
    // Before SDL starts any thread of its own, so that every thread blocks them.
    sdl::block_end_signals();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window surface shown with X11 shared-memory images: without a GPU
    // every OpenGL path rasterises on the CPU and costs several times more.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A click on the window while another has the focus is still a click.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A full-screen window stays when a mirror or another program takes the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    video_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (video_ && sdl::invisible_fallback()) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      SDL_SetError("no driver found a screen to show a window on");
      video_ = false;
    }
    if (!video_) {
      const std::string name = sdl::display_name();
      std::fprintf(stderr, "display: %s: %s\n",
                   name.empty() ? "no display (DISPLAY is not set)" : ("cannot open display " + name).c_str(),
                   SDL_GetError());
      // Events still: wake() and wait_event() work without a display.
      SDL_InitSubSystem(SDL_INIT_EVENTS);
    }
    if (video_) choose_home();
    wake_event_ = SDL_RegisterEvents(1);
    sdl::watch_end_signals();
    SoundPlayer::instance().restart();
  }

  ~SdlBackend() override {
    SoundPlayer::instance().shut_down();
    close_window();
    // A lost display is left as it is: closing it would talk to no server.
    if (sdl::display_lost()) return;
    if (hand_) SDL_FreeCursor(hand_);
    SDL_QuitSubSystem(video_ ? SDL_INIT_VIDEO : SDL_INIT_EVENTS);
  }

  // The logical screen: the program's display at the program's scale.
  Size screen_size() override { return video_ ? screen_ : Size{}; }

  int64_t monotonic_ms() override { return static_cast<int64_t>(SDL_GetTicks64()); }

  SystemTime local_time() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm t{};
    localtime_r(&now.tv_sec, &t);
    auto u16 = [](long v) { return static_cast<uint16_t>(v); };
    return SystemTime{u16(t.tm_year + 1900), u16(t.tm_mon + 1), u16(t.tm_wday), u16(t.tm_mday),
                      u16(t.tm_hour),        u16(t.tm_min),     u16(t.tm_sec),  u16(now.tv_nsec / 1000000)};
  }

  void sleep_ms(int32_t ms) override { SoundPlayer::instance().sleep(ms); }

  bool open_window(std::string_view title, const Rect& r, bool visible) override {
    if (!video_ || window_) return false;
    // Shown with its first frame: the created handler usually moves and sizes
    // it, and a window moved while mapped makes SDL wait for the X server,
    // and would flash at its first place.
    Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
    show_pending_ = visible;
    if (stay_on_top_) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    logical_ = r;
    placement_ = pr::place_window(screen_, r, home_bounds());
    const Rect& d = placement_.device;
    window_ = SDL_CreateWindow(surface::gbk_to_utf8(title).c_str(), d.x, d.y, std::max(d.w, 1), std::max(d.h, 1),
                               flags);
    if (!window_) {
      std::fprintf(stderr, "window: %s\n", SDL_GetError());
      return false;
    }
    window_id_ = SDL_GetWindowID(window_);
    sdl::watch_display(window_, &SdlBackend::display_gone, this);
    monitors_watched_ = monitors_.watch(window_);
    if (monitors_watched_) refresh_displays();
    set_full_screen(placement_.covers_display);
    update_mirrors();
    return true;
  }

  void close_window() override {
    if (!window_) return;
    pending_rect_.reset();
    show_pending_ = false;
    canvas_.set_target(nullptr);
    surface_ = nullptr;
    views_.clear();
    close_mirrors(0);
    if (!sdl::display_lost()) SDL_DestroyWindow(window_);
    window_ = nullptr;
    window_id_ = 0;
  }

  // A handler sets the window's four geometry properties one by one: the rect
  // goes to the window once, when control is back in the loop or a frame
  // begins.
  void set_window_rect(const Rect& r) override {
    if (window_) pending_rect_ = r;
  }

  void minimise() override {
    apply_window_rect();
    if (live()) SDL_MinimizeWindow(window_);
  }

  void set_stay_on_top(bool on) override {
    stay_on_top_ = on;
    if (live()) SDL_SetWindowAlwaysOnTop(window_, on ? SDL_TRUE : SDL_FALSE);
  }

  void set_drag_anywhere(bool on) override {
    drag_anywhere_ = on;
    if (!on) drag_.release();
  }

  void set_cursor(Cursor c) override {
    if (!video_ || sdl::display_lost()) return;
    if (c == Cursor::Hand && !hand_) hand_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    SDL_SetCursor(c == Cursor::Hand && hand_ ? hand_ : SDL_GetDefaultCursor());
  }

  Canvas& begin_frame() override {
    apply_window_rect();
    show_if_pending();
    // Resizing the window invalidates its surface; the new one starts blank,
    // so the core is asked for a whole picture.
    SDL_Surface* current = live() ? SDL_GetWindowSurface(window_) : nullptr;
    bool whole = false;
    if (current != surface_) {
      whole = surface_ && current;
      surface_ = current;
      if (scaled()) blank(surface_);
    }
    for (Mirror& m : mirrors_) {
      SDL_Surface* s = live() ? SDL_GetWindowSurface(m.window) : nullptr;
      if (s != m.surface) {
        whole = true;
        m.surface = s;
        blank(s);
      }
    }
    // At 1:1 on one display the canvas draws into the window as it always
    // has; otherwise into a view of each window, at its scale.
    std::vector<CanvasView> views;
    if (surface_) views.push_back(view_of(surface_, placement_.view));
    for (const Mirror& m : mirrors_)
      if (m.surface) views.push_back(view_of(m.surface, m.placement.view));
    if (!same_views(views, views_)) {
      whole = whole || !views_.empty();
      views_ = views;
      if (scaled()) {
        canvas_.set_views(views_);
      } else {
        canvas_.set_target(surface_);
      }
    }
    if (whole) push(InputType::Exposed);
    return canvas_;
  }

  void end_frame(std::span<const Rect> dirty) override {
    if (!live() || !surface_ || dirty.empty()) return;
    present(window_, surface_, placement_.view, dirty);
    for (Mirror& m : mirrors_) {
      if (!m.surface) continue;
      present(m.window, m.surface, m.placement.view, dirty);
      if (std::exchange(m.show_pending, false)) SDL_ShowWindow(m.window);
    }
  }

  int32_t display_count() override { return static_cast<int32_t>(displays_.size()); }

  // The window goes to the next display, keeping its logical rect.
  void next_display() override {
    if (displays_.size() < 2 || !window_) return;
    apply_window_rect();
    move_home(pr::next_after(displays_, home_));
  }

  void set_mirror(bool on) override {
    mirror_on_ = on;
    if (window_) update_mirrors();
  }
  bool mirror() const override { return mirror_on_; }

  FontId open_font(const FontSpec& request) override { return canvas_.open_font(request); }
  ImageId load_png(std::span<const uint8_t> png) override { return canvas_.load_png(png); }
  bool add_font_file(const std::string& path) override { return SurfaceCanvas::add_font_file(path); }
  bool remove_font_file(const std::string& path) override { return SurfaceCanvas::remove_font_file(path); }

  bool wait_event(InputEvent& out, int64_t deadline_ms) override {
    apply_window_rect();
    for (;;) {
      if (!pending_.empty()) {
        out = std::move(pending_.front());
        pending_.pop_front();
        return true;
      }
      SDL_Event e;
      if (deadline_ms < 0) {
        if (!SDL_WaitEvent(&e)) return false;
      } else {
        const int64_t left = deadline_ms - monotonic_ms();
        if (left <= 0) return false;
        if (!SDL_WaitEventTimeout(&e, static_cast<int>(std::min<int64_t>(left, INT32_MAX)))) continue;
      }
      translate(e);
    }
  }

  void wake() override {
    if (sdl::display_lost()) return;  // posting would wake the dead connection
    SDL_Event e{};
    e.type = wake_event_;
    SDL_PushEvent(&e);
  }

  void play_wav(std::span<const uint8_t> wav) override { SoundPlayer::instance().play(wav); }
  void stop_sound() override { SoundPlayer::instance().stop(); }

  // The core has already written the message to stderr; this only adds the
  // dialog where a display exists.
  void show_error(std::string_view title, std::string_view message) override {
    if (!shows_dialogs(video_) || sdl::display_lost()) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, surface::gbk_to_utf8(title).c_str(),
                             surface::gbk_to_utf8(message).c_str(), window_);
  }

  void show_message(std::string_view title, std::string_view text) override;
  bool open_path(const std::string& path) override { return sdl::open_with_system_handler(path); }
  void set_modal_turn(ModalTurn turn) override { modal_turn_ = std::move(turn); }

  std::string font_directory() override { return sdl::user_font_directory(sdl::user_base_directory()); }
  std::string state_directory() override { return sdl::user_state_directory(); }

 private:
  void apply_window_rect() {
    if (!pending_rect_) return;
    logical_ = *std::exchange(pending_rect_, std::nullopt);
    place();
  }

  // The window where its logical rect lands on its display; asked to be
  // full screen when it covers the display, so that every window manager
  // keeps it there.
  void place() {
    placement_ = pr::place_window(screen_, logical_, home_bounds());
    if (!live()) return;
    const Rect& r = placement_.device;
    Point at;
    Size size;
    SDL_GetWindowPosition(window_, &at.x, &at.y);
    SDL_GetWindowSize(window_, &size.w, &size.h);
    const bool moves = at.x != r.x || at.y != r.y || size.w != std::max(r.w, 1) || size.h != std::max(r.h, 1);
    if (moves || !placement_.covers_display) set_full_screen(false);
    if (at.x != r.x || at.y != r.y) SDL_SetWindowPosition(window_, r.x, r.y);
    if (size.w != std::max(r.w, 1) || size.h != std::max(r.h, 1))
      SDL_SetWindowSize(window_, std::max(r.w, 1), std::max(r.h, 1));
    set_full_screen(placement_.covers_display);
    update_mirrors();
  }

  void set_full_screen(bool on) {
    if (on == full_screen_ || !live()) return;
    full_screen_ = on;
    sdl::set_full_screen_state(window_, on);
  }

  Rect home_bounds() const { return home_ < displays_.size() ? displays_[home_].bounds : Rect{0, 0, screen_.w, screen_.h}; }

  double scale() const {
    return options_.scale > 0 ? options_.scale : 1;
  }

  // The display the settings name, else the primary; the logical screen is
  // laid out for it.
  void choose_home() {
    displays_ = sdl::read_displays();
    auto chosen = pr::choose(displays_, options_.display == "1" ? "" : options_.display);
    if (!chosen) {
      std::fprintf(stderr, "display: no display '%s' among %zu; the primary is used\n", options_.display.c_str(),
                   displays_.size());
      chosen = pr::choose(displays_, "");
    }
    home_ = chosen.value_or(0);
    start_display_ = home_ < displays_.size() ? displays_[home_].name : "";
    home_name_ = start_display_;
    const Rect b = home_bounds();
    screen_ = pr::logical_screen(Size{b.w, b.h}, scale());
  }

  void move_home(size_t to) {
    home_ = to;
    home_name_ = displays_[to].name;
    place();
    push(InputType::Exposed);
  }

  // Displays came or went, or changed: the window stays on its display when
  // that is still there, else goes to the primary; mirrors follow.
  void displays_changed() {
    if (!refresh_displays()) return;
    // On the display it started on the program lays out for that display's
    // own size, as it always has.
    if (home_name_ == start_display_) {
      const Rect b = home_bounds();
      screen_ = pr::logical_screen(Size{b.w, b.h}, scale());
    }
    if (window_) {
      place();
      push(InputType::Exposed);
    }
  }

  // The displays as they are now, the window's own found again by its
  // name, else the primary; false when there are none to show on.
  bool refresh_displays() {
    std::vector<pr::Display> now = monitors_watched_ ? monitors_.read() : sdl::read_displays();
    if (now.empty()) return false;
    displays_ = std::move(now);
    auto home = std::find_if(displays_.begin(), displays_.end(), [&](const pr::Display& d) { return d.name == home_name_; });
    home_ = home != displays_.end() ? static_cast<size_t>(home - displays_.begin()) : *pr::choose(displays_, "");
    if (home == displays_.end())
      std::fprintf(stderr, "display: %s is gone; the window goes to %s\n", home_name_.c_str(),
                   displays_[home_].name.c_str());
    home_name_ = displays_[home_].name;
    return true;
  }

  // A window the system moved onto another display is presented there.
  void window_moved(Point device) {
    const Rect& d = placement_.device;
    const size_t at = pr::display_at(displays_, pr::Point{device.x + d.w / 2, device.y + d.h / 2});
    if (at != home_ && at < displays_.size()) {
      logical_.x = pr::window_position(screen_, displays_[at].bounds, pr::Point{device.x, device.y}).x;
      logical_.y = pr::window_position(screen_, displays_[at].bounds, pr::Point{device.x, device.y}).y;
      move_home(at);
    }
    if (placement_.covers_display) return push(InputType::WindowMoved, logical_.x, logical_.y);
    const pr::Point p = pr::window_position(screen_, home_bounds(), pr::Point{device.x, device.y});
    push(InputType::WindowMoved, p.x, p.y);
  }

  // Drawn at another scale or offset, or mirrored.
  bool scaled() const { return placement_.view != pr::Placement{} || !mirrors_.empty(); }

  static CanvasView view_of(SDL_Surface* s, const pr::Placement& p) { return CanvasView{s, p.scale, p.x, p.y}; }

  static bool same_views(std::span<const CanvasView> a, std::span<const CanvasView> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CanvasView& x, const CanvasView& y) {
      return x.target == y.target && x.scale == y.scale && x.x == y.x && x.y == y.y;
    });
  }

  static void blank(SDL_Surface* s) {
    if (s) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
  }

  // The dirty rects, where a view put them on its window, shown. A pixel
  // more on every side: the canvas rounds the edges its own way.
  void present(SDL_Window* w, SDL_Surface* s, const pr::Placement& view, std::span<const Rect> dirty) {
    const SDL_Rect bounds{0, 0, s->w, s->h};
    const int32_t margin = view == pr::Placement{} ? 0 : 1;
    rects_.clear();
    for (const Rect& d : dirty) {
      const Rect device = pr::to_device(view, d);
      const SDL_Rect r{device.x - margin, device.y - margin, device.w + 2 * margin, device.h + 2 * margin};
      SDL_Rect inside;
      if (SDL_IntersectRect(&r, &bounds, &inside)) rects_.push_back(inside);
    }
    if (!rects_.empty()) SDL_UpdateWindowSurfaceRects(w, rects_.data(), static_cast<int>(rects_.size()));
  }

  // One mirror on every display but the window's own while mirroring; none
  // otherwise. A mirror shows the whole window scaled to fit its display.
  void update_mirrors() {
    if (!live()) return;
    std::vector<size_t> wanted;
    if (mirror_on_)
      for (size_t i = 0; i < displays_.size(); ++i)
        if (i != home_) wanted.push_back(i);
    for (size_t k = mirrors_.size(); k-- > 0;) {
      const bool keep = std::any_of(wanted.begin(), wanted.end(),
                                    [&](size_t i) { return displays_[i].name == mirrors_[k].display; });
      if (!keep) close_mirrors(k, k + 1);
    }
    const Size window{std::max(logical_.w, 1), std::max(logical_.h, 1)};
    for (size_t i : wanted) {
      auto m = std::find_if(mirrors_.begin(), mirrors_.end(), [&](const Mirror& x) { return x.display == displays_[i].name; });
      if (m == mirrors_.end()) {
        const Rect& b = displays_[i].bounds;
        SDL_Window* w = SDL_CreateWindow("", b.x, b.y, b.w, b.h,
                                         SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR);
        if (!w) {
          std::fprintf(stderr, "mirror on %s: %s\n", displays_[i].name.c_str(), SDL_GetError());
          continue;
        }
        sdl::set_full_screen_state(w, true);
        mirrors_.push_back(Mirror{displays_[i].name, w, SDL_GetWindowID(w), nullptr, {}, true});
        m = std::prev(mirrors_.end());
        push(InputType::Exposed);
      }
      const pr::WindowPlacement placed = pr::place_mirror(window, displays_[i].bounds);
      if (placed != m->placement) {
        m->placement = placed;
        blank(m->surface);
        push(InputType::Exposed);
      }
      int x = 0, y = 0;
      SDL_GetWindowPosition(m->window, &x, &y);
      if (x != placed.device.x || y != placed.device.y) {
        sdl::set_full_screen_state(m->window, false);
        SDL_SetWindowPosition(m->window, placed.device.x, placed.device.y);
        SDL_SetWindowSize(m->window, placed.device.w, placed.device.h);
        sdl::set_full_screen_state(m->window, true);
      }
    }
  }

  void close_mirrors(size_t from, size_t to = SIZE_MAX) {
    to = std::min(to, mirrors_.size());
    for (size_t k = from; k < to; ++k)
      if (!sdl::display_lost()) SDL_DestroyWindow(mirrors_[k].window);
    mirrors_.erase(mirrors_.begin() + static_cast<std::ptrdiff_t>(from), mirrors_.begin() + static_cast<std::ptrdiff_t>(to));
  }

  Mirror* mirror_of(Uint32 id) {
    for (Mirror& m : mirrors_)
      if (m.id == id) return &m;
    return nullptr;
  }

  // A point of one of the program's windows as a client point of the
  // logical window; nullopt in a letterbox or on no window of ours.
  std::optional<pr::Point> logical_point(Uint32 id, int32_t x, int32_t y) {
    const Size window{logical_.w, logical_.h};
    if (id == window_id_) {
      if (placement_.view == pr::Placement{}) return pr::Point{x, y};
      return pr::client_point(placement_, window, pr::Point{x, y});
    }
    if (const Mirror* m = mirror_of(id)) return pr::client_point(m->placement, window, pr::Point{x, y});
    return std::nullopt;
  }

  // Inside the Xlib call that found the connection dead. The core ends the
  // program from here; should it return, the event still reaches the loop.
  static void display_gone(void* self) {
    std::fprintf(stderr, "display: the connection to display %s was lost; ending\n", sdl::display_name().c_str());
    auto* backend = static_cast<SdlBackend*>(self);
    const InputEvent lost{InputType::DisplayLost, 0, 0, {}};
    backend->pending_.push_back(lost);
    backend->deliver_urgent(lost);
  }

  // A window whose display still answers.
  bool live() const { return window_ && !sdl::display_lost(); }

  void show_if_pending() {
    if (!live() || !std::exchange(show_pending_, false)) return;
    SDL_ShowWindow(window_);
  }

  void push(InputType type, int32_t x = 0, int32_t y = 0, std::string text = {}) {
    pending_.push_back(InputEvent{type, x, y, std::move(text)});
  }

  void translate(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        push(InputType::CloseRequest);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.windowID == window_id_) translate_window(e.window);
        else if (mirror_of(e.window.windowID) && needs_redraw(e.window.event)) push(InputType::Exposed);
        break;
      case SDL_DISPLAYEVENT:
        if (e.display.event != SDL_DISPLAYEVENT_ORIENTATION) displays_changed();
        break;
      case SDL_SYSWMEVENT:
        if (monitors_.changed(*e.syswm.msg)) displays_changed();
        break;
      case SDL_MOUSEBUTTONDOWN: {
        const auto p = logical_point(e.button.windowID, e.button.x, e.button.y);
        if (!p) break;
        if (e.button.button == SDL_BUTTON_RIGHT && !drag_.dragging()) push(InputType::ContextClick, p->x, p->y);
        if (e.button.button == SDL_BUTTON_LEFT) {
          push(InputType::MouseDown, p->x, p->y);
          if (e.button.clicks == 2) push(InputType::DoubleClick, p->x, p->y);
          if (drag_anywhere_ && window_ && e.button.windowID == window_id_) {
            // Where the press was, not where the pointer is by now.
            Point at;
            SDL_GetWindowPosition(window_, &at.x, &at.y);
            drag_.press(Point{at.x + e.button.x, at.y + e.button.y}, at);
          }
        }
        break;
      }
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) {
          if (drag_.release()) {
            // Released away from every unit: a drag is no click.
            push(InputType::MouseUp, -1, -1);
            Point at;
            SDL_GetWindowPosition(window_, &at.x, &at.y);
            window_moved(at);
          } else {
            const auto p = logical_point(e.button.windowID, e.button.x, e.button.y);
            push(InputType::MouseUp, p ? p->x : -1, p ? p->y : -1);
          }
        }
        break;
      case SDL_MOUSEMOTION:
        // Global coordinates: the window moves under the pointer while dragged,
        // so its own coordinates would lag one move behind.
        if (const auto to = drag_.motion(global_pointer())) {
          SDL_SetWindowPosition(window_, to->x, to->y);
        } else if (!drag_.dragging()) {
          const auto p = logical_point(e.motion.windowID, e.motion.x, e.motion.y);
          push(InputType::MouseMove, p ? p->x : -1, p ? p->y : -1);
        }
        break;
      case SDL_TEXTINPUT:
        push(InputType::TextInput, 0, 0, surface::utf8_to_gbk(e.text.text));
        break;
      case SDL_KEYDOWN:
        if (is_move_key(e.key.keysym)) {
          next_display();
          break;
        }
        for (const KeyRule& k : kKeys)
          if (e.key.keysym.sym == k.key && (k.modifier == 0 || (e.key.keysym.mod & k.modifier))) {
            push(k.type);
            break;
          }
        break;
      default:
        if (e.type == wake_event_) push(InputType::Wake);
        break;
    }
  }

  void translate_window(const SDL_WindowEvent& w) {
    if (w.event == SDL_WINDOWEVENT_MOVED) {
      // While dragging, one WindowMoved follows the release instead.
      if (!drag_.dragging()) window_moved(Point{w.data1, w.data2});
    } else if (w.event == SDL_WINDOWEVENT_LEAVE) {
      push(InputType::MouseMove, -1, -1);  // nothing is under the pointer any more
    } else if (needs_redraw(w.event)) {
      push(InputType::Exposed);
    }
  }

  bool video_ = false;
  Uint32 wake_event_ = 0;
  ModalTurn modal_turn_;
  SDL_Window* window_ = nullptr;
  Uint32 window_id_ = 0;
  SDL_Surface* surface_ = nullptr;
  SDL_Cursor* hand_ = nullptr;
  bool stay_on_top_ = false;
  bool drag_anywhere_ = false;
  sdl::WindowDrag drag_;
  std::optional<Rect> pending_rect_;
  bool show_pending_ = false;
  SurfaceCanvas canvas_;
  std::deque<InputEvent> pending_;
  std::vector<SDL_Rect> rects_;

  pr::Options options_;
  std::vector<pr::Display> displays_;
  size_t home_ = 0;          // the display the window is shown on
  std::string home_name_;    // its name, to find it again when displays change
  std::string start_display_;
  Size screen_;              // the logical screen the program lays out for
  Rect logical_;             // the window's rect on it
  pr::WindowPlacement placement_;
  bool full_screen_ = false;
  std::vector<CanvasView> views_;  // what the canvas draws into
  bool mirror_on_ = false;
  std::vector<Mirror> mirrors_;
  sdl::X11Monitors monitors_;
  bool monitors_watched_ = false;
};

// The box runs on a thread of its own while this one keeps the window's
// clock going through the modal turn, so a countdown goes on behind it.
void SdlBackend::show_message(std::string_view title, std::string_view text) {
  if (Trace& trace = Trace::instance(); trace.on())
    trace.line("message " + std::string(title) + " | " + std::string(text));
  if (!shows_dialogs(video_)) return;
  const std::string utf8_title = surface::gbk_to_utf8(title), utf8_text = surface::gbk_to_utf8(text);
  std::mutex mutex;
  std::condition_variable closed;
  bool done = false;
  std::thread box([&] {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, utf8_title.c_str(), utf8_text.c_str(), window_);
    std::lock_guard lock(mutex);
    done = true;
    closed.notify_all();
  });
  std::unique_lock lock(mutex);
  while (!done) {
    lock.unlock();
    const int64_t deadline = modal_turn_ ? modal_turn_() : -1;
    lock.lock();
    if (deadline < 0) {
      closed.wait(lock, [&] { return done; });
    } else {
      const auto left = std::chrono::milliseconds(std::max<int64_t>(deadline - monotonic_ms(), 0));
      closed.wait_for(lock, left, [&] { return done; });
    }
  }
  lock.unlock();
  box.join();
  // What was clicked or typed on the window behind the box is dropped, as
  // behind any modal box.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
}

}  // namespace

std::unique_ptr<Backend> make_sdl_backend(const pr::Options& options) { return std::make_unique<SdlBackend>(options); }

}  // namespace runtime
