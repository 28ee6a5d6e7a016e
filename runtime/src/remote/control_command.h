// What a room takes from afar, and what it says of itself: one JSON form for
// the timer's page, its HTTP API and the school's broker. Reading a command
// is bounded and never throws; a refusal names what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bytes/expected.h"

namespace runtime::remote {

enum class Verb { Start, Stop, Clear, AddMs, Lock, Unlock, Message, NextDisplay, Mirror };

struct Command {
  Verb verb = Verb::Stop;
  // Start: the countdown's length; 0 starts the time the display shows.
  int64_t duration_ms = 0;
  // Start: the wall-clock end (ms since the Unix epoch), for rooms that must
  // end together however late the command arrives.
  std::optional<int64_t> end_at_ms;
  int64_t ms = 0;    // AddMs: may be negative
  std::string text;  // Message: UTF-8, one line; empty clears
  std::string id;    // echoed in the answer; may be empty
  // The sender's wall clock (ms since the Unix epoch): orders the plans a
  // broker keeps for a room.
  std::optional<int64_t> sent_at_ms;
};

// Why a command is not carried out: an HTTP status and a line for people.
struct Refusal {
  int status = 400;
  std::string reason;
};

inline constexpr size_t kMaxCommandBytes = 4096;
inline constexpr size_t kMaxMessageChars = 200;
// A countdown is at most this long (99,999 hours, as the settings allow).
inline constexpr int64_t kMaxDurationMs = int64_t{99'999} * 3'600'000;

// A command as JSON: {"command":"start","duration_ms":600000,"id":"7"}.
bytes::Expected<Command, Refusal> parse_command(std::string_view json);

std::string_view verb_name(Verb verb);

// The countdown as the room tells it.
enum class RoomState { Idle, Running, Stopped, Alarm };
std::string_view state_name(RoomState state);

struct RoomSnapshot {
  RoomState state = RoomState::Idle;
  int64_t remaining_ms = 0;
  int64_t end_at_ms = 0;  // Running: the wall-clock end; else 0
  bool locked = false;
  std::string message;  // UTF-8
  std::string title;    // UTF-8; empty: the program's own
  int32_t displays = 1;
  bool mirror = false;
  int64_t now_ms = 0;  // the room's wall clock when this was taken
  std::string version;

  bool operator==(const RoomSnapshot&) const = default;
};

// This PC's wall clock, in ms since the Unix epoch.
int64_t wall_clock_ms();

// The snapshot as one JSON object (now_ms as "now").
std::string snapshot_json(const RoomSnapshot& room);

// Whether the room can carry out the command in the state it is in: a start
// for a duration while a countdown runs, extra time or a lock without one,
// and the like are refused (409) with the reason. A start until a time while
// a countdown runs moves its end there.
std::optional<Refusal> refusal_for(const Command& command, const RoomSnapshot& room);

}  // namespace runtime::remote
