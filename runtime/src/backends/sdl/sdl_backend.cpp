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

#include "trace.h"
#include "compose_cache.h"
#include "display_watch.h"
#include "mirror_windows.h"
#include "program_display.h"
#include "text/gbk_text.h"
#include "signal_watch.h"
#include "sound_player.h"
#include "surface_canvas.h"
#include "system_handler.h"
#include "user_directories.h"
#include "user_font_directory.h"
#include "window_drag.h"
#include "x11_monitors.h"

namespace runtime {
namespace {

using sdl::SoundPlayer;
using shared::Point;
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
    {SDLK_BACKSPACE, 0, InputType::KeyBackspace},
    {SDLK_APPLICATION, 0, InputType::MenuKey},
    {SDLK_F10, KMOD_SHIFT, InputType::MenuKey},
    {SDLK_ESCAPE, 0, InputType::KeyEscape},
    {SDLK_UP, 0, InputType::KeyUp},
    {SDLK_DOWN, 0, InputType::KeyDown},
    {SDLK_RETURN, 0, InputType::KeyReturn},
    {SDLK_KP_ENTER, 0, InputType::KeyReturn},
};

// Dummy and offscreen drivers (tests without a screen) show no dialogs,
// since nobody could close them.
bool shows_dialogs(bool video) {
  const char* driver = video ? SDL_GetCurrentVideoDriver() : nullptr;
  return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

bool is_move_key(const SDL_Keysym& k) { return k.sym == SDLK_m && (k.mod & KMOD_CTRL) && (k.mod & KMOD_SHIFT); }

class SdlBackend final : public Backend {
 public:
  explicit SdlBackend(const pr::Options& options) : mirror_on_(options.mirror) {
    // Sets the environment: first, while this is the process's only thread.
    sdl::cache_compose_table();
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
    // Fontconfig's choices kept in the cache home, which outlives the runtime
    // directory: a later start, after a reboot too, draws without setting
    // fontconfig up; a first sets it up while the display opens.
    const std::string cache = sdl::user_cache_directory();
    surface::FontCache::remember_matches_in((cache.empty() ? font_directory() : cache) + "font-matches");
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
    if (video_) display_.choose(options);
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
  Size screen_size() override { return video_ ? plan().screen() : Size{}; }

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
    placement_ = pr::place_window(plan().screen(), r, plan().bounds());
    const Rect& d = placement_.device;
    window_ = SDL_CreateWindow(text::gbk_to_utf8(title).c_str(), d.x, d.y, std::max(d.w, 1), std::max(d.h, 1), flags);
    if (!window_) {
      std::fprintf(stderr, "window: %s\n", SDL_GetError());
      return false;
    }
    window_id_ = SDL_GetWindowID(window_);
    sdl::watch_display(window_, &SdlBackend::display_gone, this);
    display_.watch(window_);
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
    mirrors_.close();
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
      if (scaled()) sdl::blank(surface_);
    }
    // At 1:1 on one display the canvas draws into the window as it always
    // has; otherwise into a view of each window, at its scale.
    std::vector<CanvasView>& views = next_views_;
    views.clear();
    if (surface_) views.push_back(CanvasView{surface_, placement_.view.scale, placement_.view.x, placement_.view.y});
    if (live() && mirrors_.add_views(views)) whole = true;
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
    sdl::show_dirty(window_, surface_, placement_.view, dirty, rects_);
    mirrors_.show(dirty);
  }

  int32_t display_count() override { return static_cast<int32_t>(plan().displays().size()); }

  // The window goes to the next display, keeping its logical rect.
  void next_display() override {
    if (plan().displays().size() < 2 || !window_) return;
    apply_window_rect();
    move_to(plan().next());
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
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, text::gbk_to_utf8(title).c_str(), text::gbk_to_utf8(message).c_str(),
                             window_);
  }

  void show_message(std::string_view title, std::string_view text) override;
  bool open_path(const std::string& path) override { return sdl::open_with_system_handler(path); }
  std::string gbk_from_utf8(std::string_view utf8) override { return text::utf8_to_gbk(utf8); }
  std::string utf8_from_gbk(std::string_view gbk) override { return text::gbk_to_utf8(gbk); }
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
    placement_ = pr::place_window(plan().screen(), logical_, plan().bounds());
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

  void move_to(size_t display) {
    plan().move_to(display);
    place();
    push(InputType::Exposed);
  }

  // Displays came or went, or changed: the window stays on its display when
  // that is still there, else goes to the primary; mirrors follow.
  void displays_changed() {
    if (!display_.refresh()) return;
    if (window_) {
      place();
      push(InputType::Exposed);
    }
  }

  // A window the system moved onto another display is presented there: a
  // full-screen one covers that display, another stands where it was put.
  void window_moved(Point device) {
    const Rect& d = placement_.device;
    if (const auto at = plan().moved_to(Rect{device.x, device.y, d.w, d.h})) {
      if (!placement_.covers_display) {
        const pr::Point p =
            pr::window_position(plan().screen(), plan().displays()[*at].bounds, pr::Point{device.x, device.y});
        logical_.x = p.x;
        logical_.y = p.y;
      }
      move_to(*at);
    }
    if (placement_.covers_display) return push(InputType::WindowMoved, logical_.x, logical_.y);
    const pr::Point p = pr::window_position(plan().screen(), plan().bounds(), pr::Point{device.x, device.y});
    push(InputType::WindowMoved, p.x, p.y);
  }

  // Drawn at another scale or offset, or mirrored.
  bool scaled() const { return placement_.view != pr::Placement{} || !mirrors_.empty(); }

  static bool same_views(std::span<const CanvasView> a, std::span<const CanvasView> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CanvasView& x, const CanvasView& y) {
      return x.target == y.target && x.scale == y.scale && x.x == y.x && x.y == y.y;
    });
  }

  // One mirror on every display but the window's own while mirroring; none
  // otherwise.
  void update_mirrors() {
    if (!live()) return;
    std::vector<pr::Display> others;
    if (mirror_on_)
      for (size_t i : plan().mirror_displays()) others.push_back(plan().displays()[i]);
    if (mirrors_.show_on(others, Size{std::max(logical_.w, 1), std::max(logical_.h, 1)})) push(InputType::Exposed);
  }

  // A point of one of the program's windows as a client point of the
  // logical window; nullopt in a letterbox or on no window of ours.
  std::optional<pr::Point> logical_point(Uint32 id, int32_t x, int32_t y) {
    const Size window{logical_.w, logical_.h};
    if (id == window_id_) {
      if (placement_.view == pr::Placement{}) return pr::Point{x, y};
      return pr::client_point(placement_, window, pr::Point{x, y});
    }
    return mirrors_.client_point(id, window, pr::Point{x, y});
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
      case SDL_QUIT: push(InputType::CloseRequest); break;
      case SDL_WINDOWEVENT:
        if (e.window.windowID == window_id_) {
          translate_window(e.window);
        } else if (mirrors_.owns(e.window.windowID) && needs_redraw(e.window.event)) {
          push(InputType::Exposed);
        }
        break;
      case SDL_DISPLAYEVENT:
        if (e.display.event != SDL_DISPLAYEVENT_ORIENTATION) displays_changed();
        break;
      case SDL_SYSWMEVENT:
        if (display_.changed(*e.syswm.msg)) displays_changed();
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
      case SDL_TEXTINPUT: push(InputType::TextInput, 0, 0, text::utf8_to_gbk(e.text.text)); break;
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
  shared::WindowDrag drag_;
  std::optional<Rect> pending_rect_;
  bool show_pending_ = false;
  SurfaceCanvas canvas_;
  std::deque<InputEvent> pending_;
  std::vector<SDL_Rect> rects_;

  sdl::ProgramDisplay display_;
  pr::DisplayPlan& plan() { return display_.plan(); }
  const pr::DisplayPlan& plan() const { return display_.plan(); }
  Rect logical_;  // the window's rect on the logical screen
  pr::WindowPlacement placement_;
  bool full_screen_ = false;
  std::vector<CanvasView> views_;  // what the canvas draws into
  std::vector<CanvasView> next_views_;
  bool mirror_on_ = false;
  sdl::MirrorWindows mirrors_;
};

// The box runs on a thread of its own while this one keeps the window's
// clock going through the modal turn, so a countdown goes on behind it.
void SdlBackend::show_message(std::string_view title, std::string_view text) {
  if (Trace& trace = Trace::instance(); trace.on())
    trace.line("message " + std::string(title) + " | " + std::string(text));
  if (!shows_dialogs(video_)) return;
  const std::string utf8_title = text::gbk_to_utf8(title), utf8_text = text::gbk_to_utf8(text);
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
