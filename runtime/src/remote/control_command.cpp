/*
 * Reads remote commands from JSON, judges them against the state of the room and writes that state
 * back as JSON. parse_command checks only what the text itself can show, and two tables tell it
 * which keys each verb takes. refusal_for then decides whether the room, as its snapshot describes
 * it, can carry the command out. Neither changes the room, and both report a problem as a Refusal
 * with an HTTP status.
 */
#include "control_command.h"

#include <array>
#include <chrono>
#include <nlohmann/json.hpp>

namespace runtime::remote {

namespace {

using nlohmann::json;

// What each command takes besides "command" and "id".
enum Argument : unsigned { kNone = 0, kDuration = 1, kEndAt = 2, kMs = 4, kText = 8 };

// arguments is a set of Argument bits. For start it is 1 | 2 = 3, so "duration_ms" (1) is
// accepted, while "text" (8) shares no bit with it and is refused.
struct VerbRule {
  Verb verb;
  std::string_view name;
  unsigned arguments;
};
constexpr std::array<VerbRule, 9> kVerbs = {{
    {Verb::Start, "start", kDuration | kEndAt},
    {Verb::Stop, "stop", kNone},
    {Verb::Clear, "clear", kNone},
    {Verb::AddMs, "add_ms", kMs},
    {Verb::Lock, "lock", kNone},
    {Verb::Unlock, "unlock", kNone},
    {Verb::Message, "message", kText},
    {Verb::NextDisplay, "next_display", kNone},
    {Verb::Mirror, "mirror", kNone},
}};

// Gives each argument bit its JSON key. A new argument needs a bit, a row here and a place in the
// verbs that take it.
struct ArgumentRule {
  Argument argument;
  std::string_view name;
};
constexpr std::array<ArgumentRule, 4> kArguments = {{
    {kDuration, "duration_ms"},
    {kEndAt, "end_at"},
    {kMs, "ms"},
    {kText, "text"},
}};

// Counted in bytes. It also cuts the caller's own words where a refusal quotes them, which keeps
// the reason short.
constexpr size_t kMaxIdChars = 64;
// An end further away than the longest countdown, or long past, is a mistake.
constexpr int64_t kLatestEndAt = int64_t{4'102'444'800'000};  // 2100-01-01

bytes::Unexpected<Refusal> bad(std::string reason) { return bytes::unexpected(Refusal{400, std::move(reason)}); }

// JSON integers above INT64_MAX come as unsigned: not a time of ours.
std::optional<int64_t> whole_number(const json& v) {
  // The unsigned test must come first, because is_number_integer is true for unsigned values as
  // well and would let one above INT64_MAX through to the signed read.
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  // A number written as 5.0 is a floating-point value to the parser and is refused, although it is
  // whole.
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

// Characters of UTF-8 text (the parser has checked it is UTF-8).
size_t characters(std::string_view s) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are not counted: of the bytes C3 A9, which make
  // one letter, only C3 counts.
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The cast matters where char is signed: bytes from 0x80 up would be negative, thus below 0x20,
// and all text beyond ASCII would be refused. A tab is refused like a line break.
bool one_line(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A verb that is not in the table gives an empty name.
std::string_view verb_name(Verb verb) {
  for (const VerbRule& v : kVerbs)
    if (v.verb == verb) return v.name;
  return {};
}

std::string_view state_name(RoomState state) {
  // The names stand in the order of RoomState, whose value is the index; a new state needs its
  // name at the same position.
  static constexpr std::array<std::string_view, 4> kNames = {"idle", "running", "stopped", "alarm"};
  return kNames[static_cast<size_t>(state)];
}

bytes::Expected<Command, Refusal> parse_command(std::string_view text) {
  // The size is tested before parsing, so the work spent on a command stays bounded.
  if (text.size() > kMaxCommandBytes)
    return bytes::unexpected(Refusal{413, "a command is at most " + std::to_string(kMaxCommandBytes) + " bytes"});
  // The last argument turns exceptions off: bad JSON comes back as a discarded value, which the
  // next line tests.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return bad("not JSON");
  if (!doc.is_object()) return bad("a command is a JSON object");

  const auto name = doc.find("command");
  if (name == doc.end() || !name->is_string()) return bad("\"command\" is missing");
  // The verb is settled before the other keys are read, because it decides which of them are
  // allowed and "command" may stand anywhere in the object.
  const VerbRule* rule = nullptr;
  for (const VerbRule& v : kVerbs)
    if (v.name == name->get_ref<const std::string&>()) rule = &v;
  if (!rule) return bad("unknown command \"" + name->get<std::string>().substr(0, kMaxIdChars) + "\"");

  Command out;
  out.verb = rule->verb;
  // The library keeps keys sorted, so of two bad keys the one that sorts first is named, whatever
  // their order in the text.
  for (const auto& [key, value] : doc.items()) {
    if (key == "command") continue;
    if (key == "id") {
      if (!value.is_string() && !value.is_number_integer()) return bad("\"id\" is a text or a number");
      // A number becomes its text, so the ids 7 and "7" end up the same.
      out.id = value.is_string() ? value.get<std::string>() : value.dump();
      if (out.id.size() > kMaxIdChars || !one_line(out.id)) return bad("\"id\" is one line of at most 64 bytes");
      continue;
    }
    if (key == "sent_at") {
      const auto at = whole_number(value);
      if (!at || *at <= 0 || *at > kLatestEndAt) return bad("\"sent_at\" is milliseconds since 1970 UTC");
      out.sent_at_ms = *at;
      continue;
    }
    const ArgumentRule* argument = nullptr;
    for (const ArgumentRule& a : kArguments)
      if (a.name == key && (rule->arguments & a.argument)) argument = &a;
    // A key that belongs to another verb is refused just like an unknown one, so a misspelt or
    // misplaced argument is not silently ignored.
    if (!argument) return bad("\"" + std::string(rule->name) + "\" takes no \"" + key.substr(0, kMaxIdChars) + "\"");
    if (argument->argument == kText) {
      if (!value.is_string()) return bad("\"text\" is a text");
      out.text = value.get<std::string>();
      if (!one_line(out.text) || characters(out.text) > kMaxMessageChars)
        return bad("\"text\" is one line of at most 200 characters");
      continue;
    }
    const auto number = whole_number(value);
    if (!number) return bad("\"" + key + "\" is a whole number");
    switch (argument->argument) {
      case kDuration:
        // In a Command, 0 means that no duration was given, so an explicit 0 is refused and not
        // taken for that.
        if (*number <= 0 || *number > kMaxDurationMs) return bad("\"duration_ms\" is from 1 to 359996400000");
        out.duration_ms = *number;
        break;
      case kEndAt:
        if (*number <= 0 || *number > kLatestEndAt) return bad("\"end_at\" is milliseconds since 1970 UTC");
        out.end_at_ms = *number;
        break;
      case kMs:
        if (*number == 0 || *number > kMaxDurationMs || *number < -kMaxDurationMs)
          return bad("\"ms\" is a whole number of milliseconds, not 0");
        out.ms = *number;
        break;
      default: break;
    }
  }
  // A given "ms" cannot be 0 at this point, so 0 means it was left out.
  if (out.verb == Verb::AddMs && out.ms == 0) return bad("\"add_ms\" needs \"ms\"");
  // This can only be tested after the loop, once both keys have been seen. A start with neither
  // passes and uses the time on display.
  if (out.duration_ms && out.end_at_ms) return bad("a start takes \"duration_ms\" or \"end_at\", not both");
  return out;
}

std::string snapshot_json(const RoomSnapshot& room) {
  const json doc = {
      {"state", state_name(room.state)},
      {"remaining_ms", room.remaining_ms},
      {"end_at", room.end_at_ms},
      {"locked", room.locked},
      {"message", room.message},
      {"title", room.title},
      {"displays", room.displays},
      {"mirror", room.mirror},
      {"now", room.now_ms},
      {"version", room.version},
  };
  // Texts that are not UTF-8 are replaced, not thrown over.
  return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Goes by the snapshot alone, its clock included, so the answer is only as fresh as the snapshot.
// An empty result means the command can go ahead.
std::optional<Refusal> refusal_for(const Command& command, const RoomSnapshot& room) {
  const bool running = room.state == RoomState::Running;
  const auto conflict = [](std::string reason) { return Refusal{409, std::move(reason)}; };
  switch (command.verb) {
    case Verb::Start:
      if (running && !command.end_at_ms) return conflict("a countdown is running: stop it first");
      // An end equal to now_ms counts as passed, since nothing would be left to count down.
      if (command.end_at_ms && *command.end_at_ms <= room.now_ms) return conflict("\"end_at\" has passed");
      return std::nullopt;
    case Verb::Stop:
      // A sounding alarm can be stopped too, although no countdown runs any more.
      if (!running && room.state != RoomState::Alarm) return conflict("no countdown runs");
      return std::nullopt;
    case Verb::AddMs:
    case Verb::Lock:
      if (!running) return conflict("no countdown runs");
      if (command.verb == Verb::Lock && room.locked) return conflict("the stop is locked already");
      return std::nullopt;
    case Verb::Unlock:
      if (!room.locked) return conflict("the stop is not locked");
      return std::nullopt;
    case Verb::Clear:
      if (running) return conflict("a countdown is running: stop it first");
      return std::nullopt;
    case Verb::NextDisplay:
    case Verb::Mirror:
      if (room.displays < 2) return conflict("this PC has one display");
      return std::nullopt;
    case Verb::Message: return std::nullopt;
  }
  // The switch has no default, so a compiler that checks enum switches can point out a new verb;
  // this line serves values outside the enum.
  return std::nullopt;
}

}  // namespace runtime::remote
