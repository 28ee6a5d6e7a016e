// What the settings add to the countdown, each off unless asked for: warning
// colours, the end flash, a countdown kept across restarts, and a countdown
// started from the command line. With no settings none of them acts.
#pragma once

#include <cstdint>

#include "services_client.h"

namespace app {

// Warning colours: the digits' colour for the time that remains (white until
// warn_at, then warn_colour, in its last quarter alarm_colour).
void colour_for_remaining(const Client& c, int64_t remaining_ms);
// Back to white where a warning or the flash coloured them.
void reset_digit_colour(const Client& c);
// The flash's two phases: the digits white, or black on the black ground.
void show_digits(const Client& c, bool shown);

// The end flash: after the end the zeros blink for end_flash, twice a second.
void begin_end_flash(const Client& c);
// True while the flash runs: the tick then only blinks.
bool end_flash_running(const Client& c);
void end_flash_tick(const Client& c);
void stop_end_flash(const Client& c);

// The saved countdown (resume): written when a countdown starts or stops,
// removed at its end.
void save_running_countdown(const Client& c);
void save_stopped_countdown(const Client& c);
void forget_countdown(const Client& c);
// Resumes a saved running countdown (or reports and sounds its end if it
// passed meanwhile), or shows a saved stopped one.
void restore_countdown(const Client& c);

// After the window is laid out: a countdown asked for on the command line, or
// else the one saved when the program last ended.
void begin_from_settings(const runtime::RoutineContext* ctx, const Client& c);

}  // namespace app
