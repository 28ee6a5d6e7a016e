/*
 * Runs a program without a display, on a virtual clock that moves only when a test calls
 * advance(). Program threads that wait for an event, a sleep or a clip park a Waiter in waiters_
 * and leave the running_ count; test calls wait until that count is zero, change the clock or the
 * queue, release the matching waiters and wait for quiet again. Window, dialog and sound calls
 * just update or record state, which the getters at the end hand back. One mutex guards this state
 * and one condition variable, changed_, serves both sides, while drawing goes to an in-memory
 * canvas outside the mutex. Threads must announce their start and end, or the count is wrong.
 */
#include "runtime/headless_backend.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "date_time.h"
#include "surface_canvas.h"
#include "text/gbk_text.h"
#include "wav_clip.h"

namespace runtime {

namespace {

// Long enough for any test under sanitizers; only a hung program reaches it.
constexpr std::chrono::seconds kWatchdog{60};
constexpr int64_t kMsPerDay = 86400000;

// Local wall time as one millisecond count, so that adding the virtual clock is plain addition.
// The LL factor makes the time-of-day product 64-bit.
int64_t local_ms(const SystemTime& t) {
  CivilTime c = civil_from_system(t);
  int64_t days = days_from_civil(c.year, c.month, c.day);
  return days * kMsPerDay + ((c.hour * 60 + c.minute) * 60 + c.second) * 1000LL + t.wMilliseconds;
}

// Inverse of local_ms.
SystemTime system_time(int64_t ms) {
  // Rounds down rather than toward zero, so in_day is never negative. For ms = -1 the day is -1
  // and in_day is 86399999, giving 23:59:59.999 of the day before.
  int64_t days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
  int64_t in_day = ms - days * kMsPerDay;
  CivilTime c;
  civil_from_days(days, c.year, c.month, c.day);
  c.hour = static_cast<int32_t>(in_day / 3600000);
  c.minute = static_cast<int32_t>(in_day / 60000 % 60);
  c.second = static_cast<int32_t>(in_day / 1000 % 60);
  return system_from_civil(c, static_cast<int32_t>(in_day % 1000));
}

}  // namespace

HeadlessBackend::HeadlessBackend(Size screen)
    : screen_(screen),
      canvas_(std::make_unique<SurfaceCanvas>(Size{1, 1})),
      font_directory_(std::filesystem::temp_directory_path().string() + "/") {
  // Noon on 1 January 2026, the same in each run unless a test sets another start. The third field
  // is the weekday, the fourth the day.
  set_local_start(SystemTime{2026, 1, 0, 1, 12, 0, 0, 0});
}

HeadlessBackend::~HeadlessBackend() = default;

void HeadlessBackend::set_screen_size(Size s) {
  std::lock_guard lock(mutex_);
  screen_ = s;
}

void HeadlessBackend::set_render_scale(double scale) {
  std::lock_guard lock(mutex_);
  // Takes effect the next time the canvas is resized, by open_window or by a set_window_rect that
  // changes the size; the present canvas keeps its scale.
  render_scale_ = scale;
}

void HeadlessBackend::set_local_start(const SystemTime& t) {
  std::lock_guard lock(mutex_);
  local_start_ms_ = local_ms(t);
}

void HeadlessBackend::shift_local_clock(int64_t ms) {
  std::lock_guard lock(mutex_);
  // Shifts add up, and only local_time() sees them. now_ stays put, so no sleep, clip or event
  // deadline comes due through a clock change.
  local_shift_ms_ += ms;
}

void HeadlessBackend::set_font_directory(std::string dir) {
  std::lock_guard lock(mutex_);
  font_directory_ = std::move(dir);
}

void HeadlessBackend::set_state_directory(std::string dir) {
  std::lock_guard lock(mutex_);
  state_directory_ = std::move(dir);
}

void HeadlessBackend::set_system_function(std::string library, std::string function, DllCall call) {
  std::lock_guard lock(mutex_);
  system_functions_.push_back(SystemFunction{std::move(library), std::move(function), std::move(call)});
}

DllCall HeadlessBackend::bind_dll_command(std::string_view library, std::string_view function) {
  std::lock_guard lock(mutex_);
  // Names must match exactly, case included, and the first registration of a pair wins.
  for (const auto& f : system_functions_)
    if (f.library == library && f.function == function) return f.call;
  return {};
}

// --- Waiting -----------------------------------------------------------------

// A program thread stops counting as running while it waits on us; whoever
// releases it counts it again before it can run, so idle() never sees a gap.
void HeadlessBackend::block(std::unique_lock<std::mutex>& lock, Waiter& w) {
  // The Waiter sits on the blocked thread's stack. The pointer stays valid because release() takes
  // it off the list before that thread can return from here.
  waiters_.push_back(&w);
  --running_;
  // Tests in wait_idle() may be waiting for the count to reach zero. They can check it only once
  // the wait below gives up the mutex.
  changed_.notify_all();
  changed_.wait(lock, [&] { return w.released; });
}

// Needs the mutex held and w in waiters_. It does not notify; release_if does so once for the
// whole batch.
void HeadlessBackend::release(Waiter* w) {
  w->released = true;
  ++running_;
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), w));
}

// The unnamed lock parameter shows that the caller holds the mutex. The predicate is a plain
// function pointer, so it cannot capture and gets the clock as an argument.
void HeadlessBackend::release_if(std::unique_lock<std::mutex>&, bool (*pred)(const Waiter&, int64_t now)) {
  // Collected first because release() erases from waiters_, which would invalidate the loop over
  // it.
  std::vector<Waiter*> due;
  for (Waiter* w : waiters_)
    if (pred(*w, now_)) due.push_back(w);
  for (Waiter* w : due) release(w);
  if (!due.empty()) changed_.notify_all();
}

// started_ keeps a test from taking the zero count before the first thread starts for a waiting
// program. Call with the mutex held.
bool HeadlessBackend::idle() const { return ended_ || (started_ && running_ == 0); }

bool HeadlessBackend::wait_idle(std::unique_lock<std::mutex>& lock) {
  // The watchdog runs on real time, not on now_; false means the program was still busy when it
  // expired.
  return changed_.wait_for(lock, kWatchdog, [this] { return idle(); });
}

bool HeadlessBackend::wait_idle() {
  std::unique_lock lock(mutex_);
  return wait_idle(lock);
}

bool HeadlessBackend::wait_ended() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kWatchdog, [this] { return ended_; });
}

// Steps from deadline to deadline instead of jumping, so each thread wakes at its own time. From 0
// with sleepers due at 100 and 250, advance(200) stops at 100 and wakes the first; if that one
// then sleeps 50 more, it wakes at 150 in the same call. The second stays asleep and the clock
// ends at 200. A negative ms counts as 0.
bool HeadlessBackend::advance(int64_t ms) {
  std::unique_lock lock(mutex_);
  if (!wait_idle(lock)) return false;
  const int64_t target = now_ + std::max<int64_t>(ms, 0);
  for (;;) {
    int64_t next = -1;
    // Finds the earliest deadline; -1 marks a waiter that has none.
    for (const Waiter* w : waiters_)
      if (w->deadline >= 0 && (next < 0 || w->deadline < next)) next = w->deadline;
    if (next < 0 || next > target) break;
    now_ = std::max(now_, next);
    release_if(lock, [](const Waiter& w, int64_t now) { return w.deadline >= 0 && w.deadline <= now; });
    // Threads just released may set new deadlines inside the target, so the search starts again
    // only when they all wait. On a timeout the clock stays at the deadline reached.
    if (!wait_idle(lock)) return false;
  }
  now_ = target;
  return true;
}

// Waiting before and after makes events go in one at a time, with their effects visible on return.
// If the loop thread is held in a sleep or a clip, the event stays queued until its next
// wait_event.
bool HeadlessBackend::inject(InputEvent ev) {
  std::unique_lock lock(mutex_);
  if (!wait_idle(lock)) return false;
  queue_.push_back(std::move(ev));
  release_if(lock, [](const Waiter& w, int64_t) { return w.kind == WaitKind::Event; });
  return wait_idle(lock);
}

// Turns screen coordinates into client ones. With the window at (100, 50) and 200 wide, a press at
// (110, 60) arrives as (10, 10), while x = 300 is already outside. A miss, or a closed or
// minimised window, gives true: nothing was sent, but nothing timed out.
bool HeadlessBackend::inject_at(InputType type, int32_t sx, int32_t sy) {
  Rect r;
  {
    std::lock_guard lock(mutex_);
    if (!window_open_ || minimised_) return true;
    r = window_rect_;
  }
  // The lock above ends before this point because inject() takes the same mutex.
  if (sx < r.x || sy < r.y || sx >= r.x + r.w || sy >= r.y + r.h) return true;
  return inject(InputEvent{type, sx - r.x, sy - r.y, {}});
}

bool HeadlessBackend::press(int32_t sx, int32_t sy) { return inject_at(InputType::MouseDown, sx, sy); }
bool HeadlessBackend::release(int32_t sx, int32_t sy) { return inject_at(InputType::MouseUp, sx, sy); }
bool HeadlessBackend::move_pointer(int32_t sx, int32_t sy) { return inject_at(InputType::MouseMove, sx, sy); }
bool HeadlessBackend::click(int32_t sx, int32_t sy) { return move_pointer(sx, sy) && press(sx, sy) && release(sx, sy); }
// Sends move, down, up, down, DoubleClick, up: the DoubleClick follows the second MouseDown, as
// InputType requires.
bool HeadlessBackend::double_click(int32_t sx, int32_t sy) {
  return click(sx, sy) && press(sx, sy) && inject_at(InputType::DoubleClick, sx, sy) && release(sx, sy);
}
bool HeadlessBackend::right_click(int32_t sx, int32_t sy) {
  return move_pointer(sx, sy) && inject_at(InputType::ContextClick, sx, sy);
}
bool HeadlessBackend::press_key(InputType key) { return inject(InputEvent{key, 0, 0, {}}); }
bool HeadlessBackend::type(std::string gbk) { return inject(InputEvent{InputType::TextInput, 0, 0, std::move(gbk)}); }
bool HeadlessBackend::backspace() { return inject(InputEvent{InputType::KeyBackspace, 0, 0, {}}); }
// Sends the loop round once with no input, so work it has pending is done when this returns.
bool HeadlessBackend::flush() { return inject(InputEvent{InputType::Wake, 0, 0, {}}); }
bool HeadlessBackend::request_close() { return inject(InputEvent{InputType::CloseRequest, 0, 0, {}}); }
bool HeadlessBackend::lose_display() { return inject(InputEvent{InputType::DisplayLost, 0, 0, {}}); }
bool HeadlessBackend::expose() { return inject(InputEvent{InputType::Exposed, 0, 0, {}}); }
bool HeadlessBackend::move_window(int32_t sx, int32_t sy) {
  {
    std::lock_guard lock(mutex_);
    // The rectangle changes before the event is queued, so a handler already finds the new
    // position.
    window_rect_.x = sx;
    window_rect_.y = sy;
  }
  return inject(InputEvent{InputType::WindowMoved, sx, sy, {}});
}

void HeadlessBackend::shutdown() {
  std::unique_lock lock(mutex_);
  // Flags are set before the release, under the same lock, so a released thread cannot block
  // again: later sleeps, clips and event waits return at once. Unlike the input calls, this does
  // not wait for the program to go idle.
  shut_down_ = true;
  sound_stopped_ = true;
  if (window_open_) queue_.push_back(InputEvent{InputType::CloseRequest, 0, 0, {}});
  release_if(lock, [](const Waiter&, int64_t) { return true; });
}

void HeadlessBackend::program_ended() {
  std::lock_guard lock(mutex_);
  // From now on idle() holds whatever running_ says, so tests still waiting return.
  ended_ = true;
  changed_.notify_all();
}

void HeadlessBackend::program_thread_started() {
  std::lock_guard lock(mutex_);
  // Announced on the starting thread, which still counts as running itself, so the count does not
  // touch zero in between. No notify is needed, as a rising count cannot make the program idle.
  ++running_;
  started_ = true;
}

void HeadlessBackend::program_thread_finished() {
  std::lock_guard lock(mutex_);
  --running_;
  changed_.notify_all();
}

bool HeadlessBackend::wait_event(InputEvent& out, int64_t deadline_ms) {
  std::unique_lock lock(mutex_);
  // A queued event is taken even when the deadline has passed; a deadline already reached returns
  // without parking.
  if (queue_.empty() && !shut_down_ && !(deadline_ms >= 0 && deadline_ms <= now_)) {
    Waiter w{WaitKind::Event, deadline_ms};
    block(lock, w);
  }
  // Still empty after the wait means that the deadline came, shutdown() ran or another waiter took
  // the event.
  if (queue_.empty()) return false;
  out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void HeadlessBackend::wake() {
  std::unique_lock lock(mutex_);
  // Does not wait for idle as inject() does: a program thread calling this counts as running and
  // would wait for itself.
  queue_.push_back(InputEvent{InputType::Wake, 0, 0, {}});
  release_if(lock, [](const Waiter& w, int64_t) { return w.kind == WaitKind::Event; });
}

void HeadlessBackend::sleep_ms(int32_t ms) {
  std::unique_lock lock(mutex_);
  if (ms <= 0 || shut_down_) return;
  // Ends when advance() reaches this time or at shutdown(); events do not cut a sleep short.
  Waiter w{WaitKind::Sleep, now_ + ms};
  block(lock, w);
}

void HeadlessBackend::play_wav(std::span<const uint8_t> wav) {
  std::unique_lock lock(mutex_);
  const auto clip = read_pcm_clip(wav);
  const int64_t duration = clip ? duration_ms(*clip) : 0;
  // Recorded before the checks below, so clips that cannot be read (duration 0) and plays after a
  // stop are listed too. The size is that of the whole file, header included.
  sounds_.push_back(RecordedSound{now_, duration, wav.size()});
  if (duration <= 0 || sound_stopped_) return;
  // Each play parks its own waiter, so overlapping clips end independently.
  Waiter w{WaitKind::Sound, now_ + duration};
  block(lock, w);
}

void HeadlessBackend::stop_sound() {
  std::unique_lock lock(mutex_);
  sound_stopped_ = true;
  release_if(lock, [](const Waiter& w, int64_t) { return w.kind == WaitKind::Sound; });
}

// --- Clock and screen ------------------------------------------------------------

Size HeadlessBackend::screen_size() {
  std::lock_guard lock(mutex_);
  return screen_;
}

int64_t HeadlessBackend::monotonic_ms() {
  std::lock_guard lock(mutex_);
  return now_;
}

int64_t HeadlessBackend::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

SystemTime HeadlessBackend::local_time() {
  std::lock_guard lock(mutex_);
  return system_time(local_start_ms_ + now_ + local_shift_ms_);
}

// --- Window ------------------------------------------------------------------------

bool HeadlessBackend::open_window(std::string_view title, const Rect& screen_rect, bool) {
  std::lock_guard lock(mutex_);
  title_ = title;
  window_rect_ = screen_rect;
  // The canvas is at least 1 by 1 even for an empty rectangle, while window_rect_ keeps the size
  // asked for. The window counts as open only if the canvas could be made.
  window_open_ = canvas_->resize(Size{std::max(screen_rect.w, 1), std::max(screen_rect.h, 1)}, render_scale_);
  return window_open_;
}

void HeadlessBackend::close_window() {
  std::lock_guard lock(mutex_);
  window_open_ = false;
}

void HeadlessBackend::set_window_rect(const Rect& screen_rect) {
  std::lock_guard lock(mutex_);
  const bool resized = screen_rect.w != window_rect_.w || screen_rect.h != window_rect_.h;
  window_rect_ = screen_rect;
  // A mere move leaves the canvas and its pixels alone.
  if (resized) (void)canvas_->resize(Size{std::max(screen_rect.w, 1), std::max(screen_rect.h, 1)}, render_scale_);
}

void HeadlessBackend::minimise() {
  std::lock_guard lock(mutex_);
  minimised_ = true;
}

void HeadlessBackend::set_stay_on_top(bool on) {
  std::lock_guard lock(mutex_);
  stay_on_top_ = on;
}

void HeadlessBackend::set_drag_anywhere(bool on) {
  std::lock_guard lock(mutex_);
  drag_anywhere_ = on;
}

void HeadlessBackend::set_cursor(Cursor c) {
  std::lock_guard lock(mutex_);
  cursor_ = c;
}

// The canvas is used only by the thread running the message loop; the test
// reads it while that thread waits.
Canvas& HeadlessBackend::begin_frame() { return *canvas_; }

void HeadlessBackend::end_frame(std::span<const Rect> dirty) {
  std::lock_guard lock(mutex_);
  // The canvas is itself the output, so presenting a frame only counts it and keeps its rectangles
  // in place of the last frame's.
  ++frames_;
  last_rects_.assign(dirty.begin(), dirty.end());
}

FontId HeadlessBackend::open_font(const FontSpec& request) { return canvas_->open_font(request); }
ImageId HeadlessBackend::load_png(std::span<const uint8_t> png) { return canvas_->load_png(png); }

bool HeadlessBackend::add_font_file(const std::string& path) {
  // Only files that the canvas accepted are listed. A path added twice is listed twice, and each
  // removal takes one entry.
  if (!SurfaceCanvas::add_font_file(path)) return false;
  std::lock_guard lock(mutex_);
  font_files_.push_back(path);
  return true;
}

bool HeadlessBackend::remove_font_file(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = std::find(font_files_.begin(), font_files_.end(), path);
  if (it == font_files_.end()) return false;
  font_files_.erase(it);
  return SurfaceCanvas::remove_font_file(path);
}

void HeadlessBackend::show_error(std::string_view title, std::string_view message) {
  std::lock_guard lock(mutex_);
  // Does not block as a real dialog would; the program runs on and the test reads the record.
  errors_.push_back(RecordedError{std::string(title), std::string(message)});
}

void HeadlessBackend::show_message(std::string_view title, std::string_view text) {
  std::lock_guard lock(mutex_);
  messages_.push_back(RecordedMessage{std::string(title), std::string(text)});
}

std::string HeadlessBackend::gbk_from_utf8(std::string_view utf8) { return text::utf8_to_gbk(utf8); }
std::string HeadlessBackend::utf8_from_gbk(std::string_view gbk) { return text::gbk_to_utf8(gbk); }

bool HeadlessBackend::open_path(const std::string& path) {
  std::lock_guard lock(mutex_);
  opened_paths_.push_back(path);
  return true;
}

std::string HeadlessBackend::font_directory() {
  std::lock_guard lock(mutex_);
  return font_directory_;
}

std::string HeadlessBackend::state_directory() {
  std::lock_guard lock(mutex_);
  return state_directory_;
}

// --- Observation -------------------------------------------------------------------

std::vector<RecordedSound> HeadlessBackend::sounds() const {
  // The getters return copies made under the lock, so a test may keep them while the program runs
  // on.
  std::lock_guard lock(mutex_);
  return sounds_;
}
std::vector<RecordedError> HeadlessBackend::errors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}
std::vector<RecordedMessage> HeadlessBackend::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}
std::vector<std::string> HeadlessBackend::opened_paths() const {
  std::lock_guard lock(mutex_);
  return opened_paths_;
}
std::vector<std::string> HeadlessBackend::font_files() const {
  std::lock_guard lock(mutex_);
  return font_files_;
}
bool HeadlessBackend::window_open() const {
  std::lock_guard lock(mutex_);
  return window_open_;
}
Rect HeadlessBackend::window_rect() const {
  std::lock_guard lock(mutex_);
  return window_rect_;
}
std::string HeadlessBackend::window_title() const {
  std::lock_guard lock(mutex_);
  return title_;
}
bool HeadlessBackend::minimised() const {
  std::lock_guard lock(mutex_);
  return minimised_;
}
bool HeadlessBackend::stay_on_top() const {
  std::lock_guard lock(mutex_);
  return stay_on_top_;
}
bool HeadlessBackend::drag_anywhere() const {
  std::lock_guard lock(mutex_);
  return drag_anywhere_;
}
Cursor HeadlessBackend::cursor() const {
  std::lock_guard lock(mutex_);
  return cursor_;
}
int HeadlessBackend::frame_count() const {
  std::lock_guard lock(mutex_);
  return frames_;
}
std::vector<Rect> HeadlessBackend::last_frame_rects() const {
  std::lock_guard lock(mutex_);
  return last_rects_;
}
// Reads the canvas without the mutex, so call this and save_png only while the loop thread waits,
// for example after inject() or advance() has returned true.
Colour HeadlessBackend::pixel(int32_t x, int32_t y) const { return canvas_->pixel(x, y); }
bool HeadlessBackend::save_png(const std::string& path) const { return canvas_->save_png(path); }

}  // namespace runtime
