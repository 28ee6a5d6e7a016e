// The in-memory backend: a screen of a size the test sets, a fake clock the
// test advances, recorded sounds, a software canvas, and input injected at
// screen coordinates. Every injection returns once the program is idle again:
// each program thread is waiting on this backend and nothing is due.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/backend.h"

namespace runtime {

class SurfaceCanvas;

struct RecordedSound {
  int64_t start_ms = 0;     // on the monotonic clock
  int64_t duration_ms = 0;  // from the WAV header; 0 if it has none
  size_t bytes = 0;
};

struct RecordedError {
  std::string title, message;
};
using RecordedMessage = RecordedError;

class HeadlessBackend final : public Backend {
 public:
  explicit HeadlessBackend(Size screen = {1920, 1080});
  ~HeadlessBackend() override;

  // Set-up.
  void set_screen_size(Size s);
  // Draws the window at scale device pixels per logical one, as on a display
  // whose desktop asks for that scale: the program still sees the logical
  // screen, input stays in its coordinates, and pixel() and save_png() give
  // device pixels (the window's point (x, y) at (x * scale, y * scale)).
  // Before the window opens.
  void set_render_scale(double scale);
  // The local clock at monotonic time 0; it runs with the monotonic clock
  // from there, plus whatever shift_local_clock added.
  void set_local_start(const SystemTime& t);
  // Sets the local clock forward (positive) or back, the monotonic one stays.
  void shift_local_clock(int64_t ms);
  void set_font_directory(std::string dir);
  // Empty (the default): the program has no state directory.
  void set_state_directory(std::string dir);
  // Stands in for a function of the system that an image's DLL command
  // names, as a platform backend binds it.
  void set_system_function(std::string library, std::string function, DllCall call);

  // Driving the program. Each returns once it is idle again; false only if
  // it did not get idle within the watchdog's minute (a hung test).
  [[nodiscard]] bool wait_idle();
  // Waits until program_ended().
  [[nodiscard]] bool wait_ended();
  [[nodiscard]] bool advance(int64_t ms);  // timers and waits fall due on the way, in order
  [[nodiscard]] bool press(int32_t sx, int32_t sy);
  [[nodiscard]] bool release(int32_t sx, int32_t sy);
  [[nodiscard]] bool click(int32_t sx, int32_t sy);  // move, press, release
  [[nodiscard]] bool double_click(int32_t sx, int32_t sy);
  [[nodiscard]] bool right_click(int32_t sx, int32_t sy);
  // A key without text: the menu key, Escape, the arrows, Return.
  [[nodiscard]] bool press_key(InputType key);
  [[nodiscard]] bool move_pointer(int32_t sx, int32_t sy);
  [[nodiscard]] bool type(std::string gbk);
  [[nodiscard]] bool backspace();
  [[nodiscard]] bool move_window(int32_t sx, int32_t sy);  // as the user dragging it
  [[nodiscard]] bool request_close();
  [[nodiscard]] bool lose_display();  // as when the display's server ends
  [[nodiscard]] bool expose();        // the window must be redrawn whole, as when uncovered
  // Lets the loop take one empty turn, so it draws what changed. Tests may
  // call services from their own thread while the program is idle; this
  // shows the result.
  [[nodiscard]] bool flush();
  // Ends the program: closes the window, releases every wait, and later
  // waits return at once.
  void shutdown();
  // The thread that ran the entry routine is done (its program has ended).
  void program_ended();

  // Observation.
  int64_t now() const;
  std::vector<RecordedSound> sounds() const;
  std::vector<RecordedError> errors() const;
  std::vector<RecordedMessage> messages() const;
  std::vector<std::string> opened_paths() const;
  std::vector<std::string> font_files() const;
  bool window_open() const;
  Rect window_rect() const;
  std::string window_title() const;
  bool minimised() const;
  bool stay_on_top() const;
  bool drag_anywhere() const;
  Cursor cursor() const;
  int frame_count() const;
  std::vector<Rect> last_frame_rects() const;
  // The window's pixels (client coordinates at scale 1), as 0x00BBGGRR.
  Colour pixel(int32_t x, int32_t y) const;
  bool save_png(const std::string& path) const;

  // Backend.
  Size screen_size() override;
  int64_t monotonic_ms() override;
  SystemTime local_time() override;
  void sleep_ms(int32_t ms) override;
  bool open_window(std::string_view title, const Rect& screen_rect, bool visible) override;
  void close_window() override;
  void set_window_rect(const Rect& screen_rect) override;
  void minimise() override;
  void set_stay_on_top(bool on) override;
  void set_drag_anywhere(bool on) override;
  void set_cursor(Cursor c) override;
  Canvas& begin_frame() override;
  void end_frame(std::span<const Rect> dirty) override;
  FontId open_font(const FontSpec& request) override;
  ImageId load_png(std::span<const uint8_t> png) override;
  bool add_font_file(const std::string& path) override;
  bool remove_font_file(const std::string& path) override;
  bool wait_event(InputEvent& out, int64_t deadline_ms) override;
  void wake() override;
  void play_wav(std::span<const uint8_t> wav) override;
  void stop_sound() override;
  void show_error(std::string_view title, std::string_view message) override;
  void show_message(std::string_view title, std::string_view text) override;
  bool open_path(const std::string& path) override;
  std::string gbk_from_utf8(std::string_view utf8) override;
  std::string utf8_from_gbk(std::string_view gbk) override;
  std::string font_directory() override;
  std::string state_directory() override;
  DllCall bind_dll_command(std::string_view library, std::string_view function) override;
  void program_thread_started() override;
  void program_thread_finished() override;

 private:
  enum class WaitKind { Event, Sleep, Sound };
  struct Waiter {
    WaitKind kind;
    int64_t deadline;  // -1: none
    bool released = false;
  };

  void block(std::unique_lock<std::mutex>& lock, Waiter& w);
  void release(Waiter* w);
  void release_if(std::unique_lock<std::mutex>& lock, bool (*pred)(const Waiter&, int64_t now));
  bool idle() const;
  bool wait_idle(std::unique_lock<std::mutex>& lock);
  bool inject(InputEvent ev);
  bool inject_at(InputType type, int32_t sx, int32_t sy);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int64_t now_ = 0;
  int64_t local_start_ms_ = 0;  // ms since 1970-01-01 of the local clock at now_ = 0
  int64_t local_shift_ms_ = 0;
  Size screen_;
  double render_scale_ = 1;
  std::deque<InputEvent> queue_;
  std::vector<Waiter*> waiters_;
  int running_ = 0;
  bool started_ = false, ended_ = false, shut_down_ = false, sound_stopped_ = false;

  std::unique_ptr<SurfaceCanvas> canvas_;
  bool window_open_ = false, minimised_ = false, stay_on_top_ = false, drag_anywhere_ = false;
  Rect window_rect_;
  std::string title_;
  Cursor cursor_ = Cursor::Arrow;
  int frames_ = 0;
  std::vector<Rect> last_rects_;
  std::vector<RecordedSound> sounds_;
  std::vector<RecordedError> errors_;
  std::vector<RecordedMessage> messages_;
  std::vector<std::string> opened_paths_;
  std::vector<std::string> font_files_;
  std::string font_directory_;
  std::string state_directory_;
  struct SystemFunction {
    std::string library, function;
    DllCall call;
  };
  std::vector<SystemFunction> system_functions_;
};

}  // namespace runtime
