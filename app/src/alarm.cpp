// The alarm: the signal, then the announcement twice, on a thread of its own.
#include "countdown.h"
#include "routines.h"

namespace app {
namespace {

constexpr int32_t kPauseMs = 700;

void play(const Client& c, uint32_t clip) {
  c.core(runtime::CoreCommand::PlaySound, {byte_set_arg(c.const_byte_set(clip)), omitted_arg()});
}

void pause(const Client& c) { c.core(runtime::CoreCommand::Sleep, {int_arg(kPauseMs)}); }

}  // namespace

void start_alarm_thread(const Client& c) {
  c.library(runtime::Library::EThread, static_cast<int32_t>(runtime::EThreadCommand::StartThread),
            {routine_arg(qhsy_play_alarm), omitted_arg(), omitted_arg()});
}

}  // namespace app

using namespace app;

// Touches no unit and no global: overlapping alarms need no lock.
QHSY_ROUTINE_DEF(qhsy_play_alarm) {
  const Client c(ctx);
  play(c, co::AlarmSound1);
  pause(c);
  play(c, co::AlarmSound2);
  pause(c);
  play(c, co::AlarmSound2);
  return 0;
}
