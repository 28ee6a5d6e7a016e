// The program's settings, one row each: the key, its option, its default,
// how its value is read, and the line that explains it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/settings.h"

namespace runtime::settings {

// Reads a value as the user wrote it into its canonical text (what the
// program image reads); nullopt when it is not one.
using ValueParser = std::optional<std::string> (*)(std::string_view given);

// A kind of value: how it is read, and what the canonical text stands for.
struct ValueType {
  ValueParser parse;
  ValueKind kind;
};

struct KeyRule {
  std::string_view key;
  std::string_view option;      // "--warn-at"
  std::string_view value_hint;  // "M:SS" in usage; empty: a flag
  std::string_view default_given;
  std::string_view expected;  // what a bad value should have been
  std::string_view help;
  ValueType type;
  bool in_file;       // false: only an option (--start, --until)
  bool time_of_day;   // the program reads the milliseconds from now until then
  bool text = false;  // a text for the screen: the program reads it in GBK
};

std::span<const KeyRule> keys();
const KeyRule* find_key(std::string_view key);
// The variable that overrides a key: QHSY_ and the key in upper case.
std::string variable_name(std::string_view key);

// Words wrapped to lines of at most 79 columns, appended to `out` whose last
// line is `column` long; every line after the first starts with `indent`.
void wrap_words(std::string& out, size_t column, std::string_view indent, std::string_view words);

// Value readers, each giving the canonical form.
std::optional<std::string> parse_duration_ms(std::string_view given);   // S, M:SS, H:MM:SS
std::optional<std::string> parse_time_of_day(std::string_view given);   // HH:MM[:SS] -> seconds of day
std::optional<std::string> parse_colour(std::string_view given);        // #RRGGBB -> 0x00BBGGRR decimal
std::optional<std::string> parse_yes_no(std::string_view given);        // -> "1" / "0"
std::optional<std::string> parse_seconds_ms(std::string_view given);    // whole seconds -> ms
std::optional<std::string> parse_unlock_code(std::string_view given);   // six digits 1 to 4
std::optional<std::string> parse_display(std::string_view given);       // a number or an output's name
std::optional<std::string> parse_scale(std::string_view given);         // desktop -> 0, else the factor
std::optional<std::string> parse_screen_text(std::string_view given);   // UTF-8 of one line, as given
std::optional<std::string> parse_after_end(std::string_view given);     // reset -> 0, overtime -> 1
std::optional<std::string> parse_remote(std::string_view given);        // off -> 0, local -> 1, lan -> 2
std::optional<std::string> parse_port(std::string_view given);          // 1024 to 65535
std::optional<std::string> parse_broker(std::string_view given);        // mqtt[s]://HOST[:PORT]
std::optional<std::string> parse_room(std::string_view given);          // a name for topics
std::optional<std::string> parse_account(std::string_view given);       // one line
std::optional<std::string> parse_path(std::string_view given);          // a file's path
std::optional<std::string> parse_topic_prefix(std::string_view given);  // topic levels, no wildcard

}  // namespace runtime::settings
