#include <cstdint>

#include "countdown.h"
#include "room_settings.h"
#include "routines.h"

namespace app {

namespace {

// On and off twice a second.
constexpr int32_t kFlashPhaseMs = 250;

// A press anywhere on the window ends the flash at its next phase; the
// runtime keeps the press for us, so no unit needs to handle it.
bool took_window_press(const Client& c) { return c.core(runtime::CoreCommand::TakeWindowPress) != 0; }

}  // namespace

// The timer goes on after the end at the flash's pace; the end time, no
// longer needed by the countdown, marks where the flash began.
void begin_end_flash(const Client& c) {
  if (c.setting_number("end_flash") <= 0) return;
  took_window_press(c);
  c.globals().EndTimeMs = timestamp_now(c);
  c.set(unit::时钟0, Property::Interval, kFlashPhaseMs);
  report_countdown(c, runtime::CountdownState::Alarm, 0);
}

// Only the flash runs the timer while the start button is shown.
bool end_flash_running(const Client& c) {
  return c.get(unit::时钟0, Property::Interval) != 0 && c.visible(unit::图形按钮_开始计时);
}

// A tick comes every phase, a little early or late against the clock read
// here: read half a phase ahead, one near a boundary falls in the phase it
// begins, not the one it ends (else phases get skipped).
void end_flash_tick(const Client& c) {
  const int64_t elapsed = timestamp_now(c) - c.globals().EndTimeMs;
  const int64_t at = elapsed + kFlashPhaseMs / 2;
  if (elapsed < 0 || at >= c.setting_number("end_flash") || took_window_press(c)) return stop_end_flash(c);
  show_digits(c, at / kFlashPhaseMs % 2 == 0);
}

// Overtime runs the same timer; only stop, start or a field ends it.
void stop_end_flash(const Client& c) {
  if (!end_flash_running(c) || overtime_wanted(c)) return;
  c.set(unit::时钟0, Property::Interval, 0);
  reset_digit_colour(c);
  report_countdown(c, runtime::CountdownState::Idle, 0);
}

}  // namespace app
