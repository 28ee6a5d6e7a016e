// What a room reads beyond the countdown: the title of its own, the places
// where the runtime may draw a message, the clock and the over mark, the
// countdown as the runtime tells it, extra time, and overtime.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "countdown.h"
#include "layout.h"
#include "room_settings.h"
#include "routines.h"
#include "stop_unlock.h"

namespace app {

namespace {

using runtime::OverlayArea;

// An area in window client pixels; all zero: none.
struct Area {
  int32_t x = 0, y = 0, w = 0, h = 0;
};

constexpr int32_t kTickIntervalMs = 50;

// Full screen: the message fills the band between the title and the digits,
// the clock sits in the top left corner (the title-bar buttons hold the
// right), the over mark left of the hours.
constexpr double kMessageSideShare = 0.05;
constexpr int32_t kMessageGap = 8;
constexpr int32_t kClockLeft = 24, kClockTop = 18, kClockHeight = 44;
constexpr int32_t kOverMarkWidth = 110;
// The bar: a small square beside the milliseconds says a message waits.
constexpr Area kBarMessageMark = {256, 15, 10, 10};

void set_area(const Client& c, OverlayArea area, Area r) {
  c.core(runtime::CoreCommand::OverlayArea,
         {int_arg(runtime::to_int(area)), int_arg(r.x), int_arg(r.y), int_arg(r.w), int_arg(r.h)});
}

Area over_mark_area(const Client& c) {
  const int32_t top = c.get(unit::外形框2, Property::Top);
  const int32_t left = c.get(unit::外形框2, Property::Left);
  return {left - kOverMarkWidth, top, kOverMarkWidth, kDigitLabelHeight};
}

}  // namespace

void show_title(const Client& c) {
  const std::string own = c.setting("title");
  c.set_text(unit::标签1, Property::Caption, own.empty() ? c.const_text(co::TitleText) : own.c_str());
  if (!own.empty()) c.core(runtime::CoreCommand::FitCaption, {int_arg(static_cast<int32_t>(unit::标签1))});
}

void place_overlays_full_screen(const Client& c, int32_t w) {
  const int32_t title_bottom = c.get(unit::标签1, Property::Top) + c.get(unit::标签1, Property::Height);
  const int32_t digits_top = c.get(unit::外形框2, Property::Top);
  const auto side = static_cast<int32_t>(w * kMessageSideShare);
  set_area(c, OverlayArea::Message,
           {side, title_bottom + kMessageGap, w - 2 * side, digits_top - title_bottom - 2 * kMessageGap});
  set_area(c, OverlayArea::MessageMark, {});
  set_area(c, OverlayArea::Clock, {kClockLeft, kClockTop, w / 2 - kClockLeft, kClockHeight});
  set_area(c, OverlayArea::OverMark, overtime_running(c) ? over_mark_area(c) : Area{});
}

void place_overlays_bar(const Client& c) {
  set_area(c, OverlayArea::Message, {});
  set_area(c, OverlayArea::MessageMark, kBarMessageMark);
  set_area(c, OverlayArea::Clock, {});
  set_area(c, OverlayArea::OverMark, {});
}

void report_countdown(const Client& c, runtime::CountdownState state, int64_t remaining_ms) {
  c.core(runtime::CoreCommand::ReportCountdown,
         {int_arg(runtime::to_int(state)), double_arg(static_cast<double>(remaining_ms))});
}

namespace {

bool counting(const Client& c) { return !c.visible(unit::图形按钮_开始计时); }

// The open fields are dropped: the time comes with the command.
void close_fields(const Client& c) {
  for (uint32_t editor : {unit::编辑框_H, unit::编辑框_M, unit::编辑框_S})
    if (c.visible(editor)) c.hide(editor);
  if (c.visible(unit::外形框_设置时间)) c.hide(unit::外形框_设置时间);
}

// The start button with that time on the display, to the millisecond; none:
// the time the display shows. A time while counting moves the end: rooms
// told to end together end together, whichever order their plans came in.
void start_with(const runtime::RoutineContext* ctx, const Client& c, std::optional<int64_t> ms) {
  if (counting(c)) {
    if (ms) {
      c.globals().EndTimeMs = timestamp_now(c) + *ms;
      save_running_countdown(c);
    }
    return;
  }
  stop_end_flash(c);
  if (!ms) {
    qhsy_start_action(ctx, 0, 0, 0);
    return;
  }
  stop_overtime(c);
  close_fields(c);
  show_time(c, *ms);
  c.globals().EndTimeMs = timestamp_now(c) + *ms;
  // A stop before the first tick keeps this time, not zeros.
  c.globals().RemainingMs = *ms;
  begin_countdown(c);
  save_running_countdown(c);
}

// The stop button, which the lock cannot keep from whoever sends this.
void stop_from_afar(const runtime::RoutineContext* ctx, const Client& c) {
  if (counting(c)) unlock_stop(c);
  stop_end_flash(c);
  qhsy_stop_action(ctx, 0, 0, 0);
}

void clear_display(const runtime::RoutineContext*, const Client& c) {
  if (counting(c)) return;
  stop_end_flash(c);
  stop_overtime(c);
  close_fields(c);
  show_zeros(c, kZerosHoursFirst);
  c.globals().RemainingMs = 0;
  forget_countdown(c);
  report_countdown(c, runtime::CountdownState::Idle, 0);
}

// The end moves; the next tick shows it, and a kept countdown keeps it.
void add_time(const Client& c, int64_t ms) {
  if (!counting(c)) return;
  c.globals().EndTimeMs += ms;
  save_running_countdown(c);
}

std::optional<int64_t> argument(std::string_view line, std::string_view verb) {
  if (line.size() <= verb.size() + 1 || line[verb.size()] != ' ') return std::nullopt;
  int64_t ms = 0;
  const std::string_view number = line.substr(verb.size() + 1);
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), ms);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return ms;
}

void carry_out(const runtime::RoutineContext* ctx, const Client& c, std::string_view line) {
  const auto is = [line](std::string_view verb) {
    return line.starts_with(verb) && (line.size() == verb.size() || line[verb.size()] == ' ');
  };
  if (is(runtime::kRoomStart)) {
    const auto ms = argument(line, runtime::kRoomStart);
    if (ms && *ms <= 0) return;
    return start_with(ctx, c, ms);
  }
  if (is(runtime::kRoomStop)) return stop_from_afar(ctx, c);
  if (is(runtime::kRoomClear)) return clear_display(ctx, c);
  if (is(runtime::kRoomLock)) {
    qhsy_lock(ctx, 0, 0, 0);
    return;
  }
  if (is(runtime::kRoomUnlock)) return unlock_stop(c);
  if (is(runtime::kRoomAddMs))
    if (const auto ms = argument(line, runtime::kRoomAddMs)) add_time(c, *ms);
}

}  // namespace

void take_room_commands(const runtime::RoutineContext* ctx, const Client& c) {
  for (;;) {
    Text command = c.core_text(runtime::CoreCommand::TakeRoomCommand, {});
    const std::string_view line = command.c_str();
    if (line.empty()) return;
    carry_out(ctx, c, line);
  }
}

bool overtime_wanted(const Client& c) { return c.setting_number("after_end") == 1; }

bool overtime_running(const Client& c) { return overtime_wanted(c) && end_flash_running(c); }

// EndTimeMs stays the end: the count since it is the time over.
void begin_overtime(const Client& c) {
  c.set(unit::时钟0, Property::Interval, kTickIntervalMs);
  show_alarm_colour(c);
  set_area(c, OverlayArea::OverMark, over_mark_area(c));
  report_countdown(c, runtime::CountdownState::Alarm, 0);
}

void overtime_tick(const Client& c) { show_time(c, timestamp_now(c) - c.globals().EndTimeMs); }

void stop_overtime(const Client& c) {
  if (!overtime_running(c)) return;
  c.set(unit::时钟0, Property::Interval, 0);
  set_area(c, OverlayArea::OverMark, {});
  reset_digit_colour(c);
  show_zeros(c, {unit::标签_H, unit::标签_M, unit::标签_S});
}

}  // namespace app
