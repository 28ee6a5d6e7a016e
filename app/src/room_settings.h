// What the settings add to the countdown, each off unless asked for: warning
// colours, the end flash, overtime, a countdown kept across restarts, a
// countdown started from the command line, the title; and what the room sees
// beyond the units (a message, the clock, extra time), drawn and carried by
// the runtime. With no settings none of them writes a property.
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

// Overtime (after_end = overtime): after the end the digits count the time
// since it in the alarm colour, with the runtime's over mark, until stop.
bool overtime_wanted(const Client& c);
bool overtime_running(const Client& c);
void begin_overtime(const Client& c);
void overtime_tick(const Client& c);
void stop_overtime(const Client& c);
// The alarm colour on the digits (overtime).
void show_alarm_colour(const Client& c);

// The title line's text: the title setting, else the program's own; a title
// of the room's is drawn smaller rather than cut where it is too long.
void show_title(const Client& c);

// Where the runtime may draw the message, the clock and the over mark, for
// the full-screen layout of a W-wide window and for the bar.
void place_overlays_full_screen(const Client& c, int32_t window_width);
void place_overlays_bar(const Client& c);
// The countdown as the runtime shows and tells it.
void report_countdown(const Client& c, runtime::CountdownState state, int64_t remaining_ms);
// Room commands (a start, stop, clear, lock, unlock, extra time), taken when
// the runtime raises the timer's event for them, running or not.
void take_room_commands(const runtime::RoutineContext* ctx, const Client& c);

// After the window is laid out: a countdown asked for on the command line, or
// else the one saved when the program last ended.
void begin_from_settings(const runtime::RoutineContext* ctx, const Client& c);

}  // namespace app
