// The countdown engine's clock and the alarm start, used by its routines.
#pragma once

#include <cstdint>

#include "services_client.h"

namespace app {

// Milliseconds from a civil date and time of day, counted from local
// 1970-01-01 08:00:00, at any date.
int64_t local_milliseconds(const runtime::SystemTime& t);

// The local clock as a new text of at least 13 decimal digits (zeros in front
// where the count is shorter); the caller frees it.
char* MillisecondTimestamp(const Client& c);

// The local clock as a number of milliseconds (MillisecondTimestamp read).
int64_t timestamp_now(const Client& c);

// A countdown to EndTimeMs begins: the timer runs, the keypad, start and
// close buttons go.
void begin_countdown(const Client& c);

// The display labels show ms as H:MM:SS.mmm, each written only where it changed.
void show_time(const Client& c, int64_t ms);

// Starts PlayAlarm on a thread of its own and returns at once.
void start_alarm_thread(const Client& c);

}  // namespace app
