// What the runtime shows over the window for the room (a message, the time
// of day and the end, the mark that the time is over) and the countdown as
// the program reports it: the texts and times, apart from any drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/services.h"

namespace runtime {

// Indexed by OverlayArea; 0 is unused.
inline constexpr size_t kOverlayAreas = 5;

struct RoomState {
  CountdownState state = CountdownState::Idle;
  int64_t remaining_ms = 0;
  // The local time of day (ms) a running countdown ends at.
  std::optional<int64_t> end_of_day_ms;
  // Running: the wall-clock end, in ms since the Unix epoch.
  int64_t end_at_ms = 0;
};

inline constexpr int64_t kDayMs = 86'400'000;

int64_t time_of_day_ms(const SystemTime& t);
// The end of a countdown with remaining_ms left at now, to the second, as a
// time of day.
int64_t end_of_day_ms(const SystemTime& now, int64_t remaining_ms);
// "HH:MM" of a time of day; "HH:MM:SS" where seconds are asked for and not 0.
std::string time_text(int64_t of_day_ms, bool seconds);
// The clock's line (GBK): "14:05", and while a countdown runs
// "14:05   结束时间 14:35".
std::string clock_line(const SystemTime& now, const RoomState& room);
// Milliseconds from now to the next minute of the local clock.
int64_t ms_to_next_minute(const SystemTime& now);

// A room command as the program takes it: "verb argument".
std::string room_command(std::string_view verb, int64_t argument);

}  // namespace runtime
