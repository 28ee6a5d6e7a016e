// The countdown engine: start, the 50 ms tick that recomputes the remaining
// time from the local clock, the end of a countdown, and stop.
#include "countdown.h"

#include <chrono>
#include <cstring>

#include "layout.h"
#include "room_settings.h"
#include "routines.h"

namespace app {
namespace {

constexpr int32_t kTickIntervalMs = 50;
constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kEpochHourOfDay = 8;  // the count starts at local 08:00:00
constexpr int32_t kTimestampDigits = 13;

// The pairing that qhsy_start_action walks: what was typed in editor becomes the caption of label,
// and the captions are what the duration is read from.
struct Field {
  uint32_t editor;
  uint32_t label;
};
constexpr Field kFields[] = {
    {unit::编辑框_H, unit::标签_H},
    {unit::编辑框_M, unit::标签_M},
    {unit::编辑框_S, unit::标签_S},
};

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int y, unsigned m, unsigned d) {
  namespace ch = std::chrono;
  // The sys_days epoch is 1970-01-01 itself, so that date gives 0, 1970-01-02 gives 1 and
  // 2000-03-01 gives 11017.
  return ch::sys_days{ch::year{y} / ch::month{m} / ch::day{d}}.time_since_epoch().count();
}

// The captions double as the input of a start: the keypad and the command line both leave their
// time there, and it is read back here as a number.
int32_t caption_number(const Client& c, uint32_t label) {
  Text caption = c.text(label, Property::Caption);
  return static_cast<int32_t>(c.core(runtime::CoreCommand::TextToInt32, {text_arg(caption.c_str())}));
}

int32_t whole_part(const Client& c, double v) {
  return static_cast<int32_t>(c.core(runtime::CoreCommand::WholePart, {double_arg(v)}));
}

int32_t text_length(const Client& c, const char* text) {
  return static_cast<int32_t>(c.core(runtime::CoreCommand::TextLength, {text_arg(text)}));
}

// Decimal text of a whole number, replacing a global text.
void set_number_text(const Client& c, char*& global, runtime::Arg number) {
  // release() gives up the Text's hold on the new buffer, so the text outlives this call as the
  // global's value.
  c.replace(global, c.core_text(runtime::CoreCommand::ToText, {number}).release());
}

// concat reads the old global while building the new text, so it has to finish before replace
// swaps the pointer.
void pad_front(const Client& c, char*& global, uint32_t zeros) {
  c.replace(global, c.concat(c.const_text(zeros), global));
}

// A label is written only when its text changes.
void update_caption(const Client& c, uint32_t label, const char* fresh) {
  Text shown = c.text(label, Property::Caption);
  const char* wanted = fresh ? fresh : "";
  if (std::strcmp(shown.c_str(), wanted) != 0) c.set_text(label, Property::Caption, wanted);
}

}  // namespace

// The display labels show ms as H:MM:SS.mmm, each written only where it changed.
void show_time(const Client& c, int64_t ms) {
  using namespace unit;
  Globals& g = c.globals();
  // Each unit is taken from what the larger ones leave. With 3600000, 60000 and 1000 as the
  // constants, 3723045 gives 1 hour, 2 minutes (from 123045), 3 seconds (from 3045) and 45 ms.
  const double remaining = static_cast<double>(ms);
  const double ms_per_hour = c.const_number(co::MsPerHour);
  const double ms_per_minute = c.const_number(co::MsPerMinute);
  const double ms_per_second = c.const_number(co::MsPerSecond);
  const int32_t hours = whole_part(c, remaining / ms_per_hour);
  set_number_text(c, g.HoursText, int_arg(hours));
  const int32_t minutes = whole_part(c, (remaining - hours * ms_per_hour) / ms_per_minute);
  set_number_text(c, g.MinutesText, int_arg(minutes));
  const int32_t seconds = whole_part(c, (remaining - hours * ms_per_hour - minutes * ms_per_minute) / ms_per_second);
  set_number_text(c, g.SecondsText, int_arg(seconds));
  set_number_text(c, g.MillisText,
                  double_arg(remaining - hours * ms_per_hour - minutes * ms_per_minute - seconds * ms_per_second));

  // A single digit gains one zero, so 1 hour shows as "01"; hours of 100 or more keep all their
  // digits.
  for (char** text : {&g.HoursText, &g.MinutesText, &g.SecondsText})
    if (text_length(c, *text) == 1) pad_front(c, *text, co::DigitText0);
  // One digit gains two zeros here and is then three long, so the next test passes it by: "5"
  // becomes "005", while "45" becomes "045" there.
  if (text_length(c, g.MillisText) == 1) pad_front(c, g.MillisText, co::DigitsText00);
  if (text_length(c, g.MillisText) == 2) pad_front(c, g.MillisText, co::DigitText0);

  update_caption(c, 标签_S, g.SecondsText);
  update_caption(c, 标签_H, g.HoursText);
  update_caption(c, 标签_M, g.MinutesText);
  update_caption(c, 标签_ms, g.MillisText);
}

namespace {

// The order matters. The timer stops first because overtime or the flash may set it going again,
// so those come last. The start button must be visible by then, since end_flash_running tests it
// together with the interval. The colour is reset before overtime applies its own, and EndTimeMs
// is left alone because overtime counts from it.
void end_countdown(const runtime::RoutineContext* ctx, const Client& c) {
  using namespace unit;
  c.set(时钟0, Property::Interval, 0);
  for (uint32_t u : {图形按钮_开始计时, 图形按钮_关闭, 图形按钮_最小化, 标签1, 图形按钮_切换窗口, 图形按钮_停止计时})
    c.show(u);
  c.allow_menu(true);
  c.globals().RemainingMs = 0;
  show_zeros(c, {标签_S, 标签_M, 标签_H});
  // Back to full-screen mode before the alarm: the bar is left once.
  if (c.window(Property::Width) != c.screen_width()) qhsy_switch_window_mode(ctx, 0, 0, 0);
  reset_digit_colour(c);
  forget_countdown(c);
  start_alarm_thread(c);
  if (overtime_wanted(c)) return begin_overtime(c);
  report_countdown(c, runtime::CountdownState::Idle, 0);
  begin_end_flash(c);
}

}  // namespace

int64_t timestamp_now(const Client& c) {
  // The Text takes over the buffer that MillisecondTimestamp leaves to its caller, and frees it on
  // return.
  Text stamp(c, MillisecondTimestamp(c));
  return static_cast<int64_t>(c.core(runtime::CoreCommand::TextToInt64, {text_arg(stamp.c_str())}));
}

// EndTimeMs must already be set, as the first report is worked out from it.
void begin_countdown(const Client& c) {
  using namespace app::unit;
  // This has to come before the interval is set: with the start button still visible, a running
  // timer reads as overtime when that is wanted, and would be stopped again.
  stop_overtime(c);
  c.set(时钟0, Property::Interval, kTickIntervalMs);
  c.hide(外形框_设置时间);
  c.hide(图形按钮_开始计时);
  c.hide(图形按钮_关闭);
  report_countdown(c, runtime::CountdownState::Running, c.globals().EndTimeMs - timestamp_now(c));
}

int64_t local_milliseconds(const runtime::SystemTime& t) {
  const int64_t days = days_from_civil(t.wYear, t.wMonth, t.wDay);
  const int64_t time_of_day =
      ((static_cast<int64_t>(t.wHour) * 60 + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
  // On 1970-01-02 at 08:00 this is 86400000 + 28800000 - 28800000 = 86400000, one day. Times
  // before the starting hour of the first day come out negative.
  return days * kMsPerDay + time_of_day - kEpochHourOfDay * 3600000;
}

// One reading of the local clock, so seconds and milliseconds always belong
// together, and a plain count at any date.
char* MillisecondTimestamp(const Client& c) {
  runtime::SystemTime now{};
  c.dll(kGetLocalTime, {pointer_arg(&now)});
  const int64_t ms = local_milliseconds(now);
  Text digits = c.core_text(runtime::CoreCommand::ToText, {double_arg(static_cast<double>(ms))});
  const int32_t length = text_length(c, digits.c_str());
  // Zeros in front of a minus sign would spoil the number, so a negative count goes back unpadded.
  // Otherwise 86400000, with 8 digits, gets 5 zeros: 0000086400000.
  if (ms < 0 || length >= kTimestampDigits) return digits.release();
  Text zeros = c.core_text(runtime::CoreCommand::RepeatText,
                           {int_arg(kTimestampDigits - length), text_arg(c.const_text(co::DigitText0))});
  return c.concat(zeros.c_str(), digits.c_str());
}

}  // namespace app

using namespace app;

QHSY_ROUTINE_DEF(qhsy_start_action) {
  using namespace app::unit;
  const Client c(ctx);
  // The time over is not a duration to count: the display is zeros again.
  stop_overtime(c);
  for (const Field& f : kFields) {
    // A field that is not open leaves its label as it stands, so a time put straight into the
    // captions starts just like a typed one.
    if (!c.visible(f.editor)) continue;
    c.hide(f.editor);
    Text content = c.text(f.editor, Property::Content);
    c.set_text(f.label, Property::Caption, content.c_str());
  }
  const double now = static_cast<double>(timestamp_now(c));
  const double hours = caption_number(c, 标签_H);
  const double minutes = caption_number(c, 标签_M);
  const double seconds = caption_number(c, 标签_S);
  // 5 minutes 30 seconds adds (300 + 30) * 1000 = 330000 ms to now. Nothing here limits a part to
  // 59: a seconds caption of 90 simply adds 90000.
  c.globals().EndTimeMs = trunc64(
      now + ((hours * c.const_number(co::SecondsPerHour) + minutes * c.const_number(co::SecondsPerMinute)) + seconds) *
                c.const_number(co::MsPerSecond));

  // The sum only tells whether any part is above zero; its units are mixed, so it is no duration.
  // With all three at zero no timer starts, and the milliseconds label is not looked at.
  const double sum =
      static_cast<double>(caption_number(c, 标签_H)) + caption_number(c, 标签_M) + caption_number(c, 标签_S);
  if (!c.greater(sum, 0)) return 0;
  begin_countdown(c);
  save_running_countdown(c);
  return 0;
}

int32_t qhsy_tick(const runtime::RoutineContext* ctx, int32_t reason, int32_t, int32_t) {
  using namespace app::unit;
  const Client c(ctx);
  // This event can come with no countdown running. Falling through would compare a long past
  // EndTimeMs with the clock and sound the alarm again.
  if (reason == runtime::kRoomCommandsWaiting) {
    take_room_commands(ctx, c);
    return 0;
  }
  // Once the end has passed, EndTimeMs is no longer ahead of the clock, so the code below would
  // end the countdown again on each tick. The test is true for the flash and for overtime alike.
  if (end_flash_running(c)) {
    if (overtime_running(c))
      overtime_tick(c);
    else
      end_flash_tick(c);
    return 0;
  }
  Globals& g = c.globals();
  const double now = static_cast<double>(timestamp_now(c));
  g.RemainingMs = trunc64(static_cast<double>(g.EndTimeMs) - now);
  show_time(c, g.RemainingMs);
  report_countdown(c, runtime::CountdownState::Running, g.RemainingMs);
  colour_for_remaining(c, g.RemainingMs);

  // A tick seldom lands exactly on the end, so the value may be a little below zero, such as -20;
  // end_countdown sets it to 0 and puts zeros over what show_time wrote.
  if (g.RemainingMs <= 0) end_countdown(ctx, c);
  return 0;
}

QHSY_ROUTINE_DEF(qhsy_stop_action) {
  using namespace app::unit;
  const Client c(ctx);
  Globals& g = c.globals();
  // The time past the end counts until this press.
  stop_overtime(c);
  // A hidden start button is the sign that a countdown is running.
  if (!c.visible(图形按钮_开始计时)) {
    c.show(图形按钮_开始计时);
    c.set(时钟0, Property::Interval, 0);
    c.show(图形按钮_关闭);
    c.show(标签1);
  }
  // Kept before the global is cleared, because the report below needs it to tell Stopped from
  // Idle.
  const int64_t left = g.RemainingMs;
  // The first press during a countdown leaves the remaining time on display and clears
  // RemainingMs; a second press then finds 0 here and writes the zeros.
  if (g.RemainingMs == 0) {
    show_zeros(c, {标签_H, 标签_S, 标签_M});
  }
  g.RemainingMs = 0;
  reset_digit_colour(c);
  save_stopped_countdown(c);
  report_countdown(c, left == 0 ? runtime::CountdownState::Idle : runtime::CountdownState::Stopped, left);
  return 0;
}
