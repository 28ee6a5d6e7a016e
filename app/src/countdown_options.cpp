// A countdown asked for on the command line (--start, --until) begins as if
// its time had been typed and the start button pressed.
#include <cstdio>

#include "countdown.h"
#include "room_settings.h"
#include "routines.h"

namespace app {

namespace {

void set_caption_number(const Client& c, uint32_t label, int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(value));
  c.set_text(label, Property::Caption, text);
}

// The display shows whole seconds, rounded up so that a time under a second
// still starts; an exact end (--until) then replaces the whole-second one.
void start_now(const runtime::RoutineContext* ctx, const Client& c, int64_t duration_ms, bool exact) {
  const int64_t seconds = (duration_ms + 999) / 1000;
  set_caption_number(c, unit::标签_H, seconds / 3600);
  set_caption_number(c, unit::标签_M, seconds / 60 % 60);
  set_caption_number(c, unit::标签_S, seconds % 60);
  qhsy_start_action(ctx, 0, 0, 0);
  if (!exact) return;
  c.globals().EndTimeMs = timestamp_now(c) + duration_ms;
  save_running_countdown(c);
}

}  // namespace

void begin_from_settings(const runtime::RoutineContext* ctx, const Client& c) {
  if (const int64_t start = c.setting_number("start"); start > 0) return start_now(ctx, c, start, false);
  if (const int64_t until = c.setting_number("until"); until > 0) return start_now(ctx, c, until, true);
  restore_countdown(c);
}

}  // namespace app
