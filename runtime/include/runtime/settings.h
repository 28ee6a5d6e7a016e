// The program's settings: defaults, overridden by the settings file, by
// QHSY_<KEY> variables, then by command-line options. Read and checked once,
// before the window opens; the program reads them through the runtime
// (a profile-string DLL command), never from the environment or a file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bytes/expected.h"
#include "runtime/product_version.h"

namespace runtime {

inline constexpr std::string_view kProductName = "QHSY-TimeOut";
// The longest title or message, in characters: more is not read from the
// back of a room.
inline constexpr size_t kMaxScreenTextCharacters = 200;
// The one section of the settings file.
inline constexpr std::string_view kSettingsSection = "timer";

enum class SettingOrigin { Default, File, Variable, Option };

// What a value is to the runtime: yes or no; a whole number (milliseconds, a
// colour as 0x00BBGGRR, a choice's index, a port); a factor; a text.
enum class ValueKind { Flag, Number, Factor, Text };
using TypedValue = std::variant<std::monostate, bool, int64_t, double, std::string>;

struct SettingValue {
  std::string given;      // as the user wrote it (the default's own text otherwise)
  std::string canonical;  // what the program reads: milliseconds, 0x00BBGGRR, 1/0, a code
  TypedValue value;       // the same, read once; empty where nothing was given
  SettingOrigin origin = SettingOrigin::Default;
  std::string where;  // "FILE:LINE", "QHSY_WARN_AT", "--warn-at", or "default"
};

// One entry of an INI file, with the line it stands on (0 where the reader
// cannot tell).
struct IniEntry {
  std::string section, key, value;
  int line = 0;
};

// What the settings come from besides the command line: the environment and
// the file system, replaceable in tests.
struct SettingsEnvironment {
  std::function<std::optional<std::string>(const std::string& name)> variable;
  std::string default_file;  // the platform's usual place for the settings file
  // nullopt: the file does not exist; an error: it exists but cannot be read.
  std::function<bytes::Expected<std::optional<std::vector<IniEntry>>, std::string>(const std::string& path)> read_ini;
};

struct CommandLine {
  enum class Action { Run, Help, Version, PrintSettings, RemoteLinks };
  Action action = Action::Run;
  std::optional<std::string> settings_file;
  struct Option {
    std::string key, value, spelling;  // spelling: the option as typed, for messages
  };
  std::vector<Option> options;  // settings given as options, in order
};

// Defaults < file < variables < options. An error names the file and line,
// the variable or the option, and what is wrong; nothing is guessed.
class Settings;
bytes::Expected<Settings, std::string> load_settings(const CommandLine& command_line,
                                                     const SettingsEnvironment& environment);

class Settings {
 public:
  // Every key at its default.
  Settings();

  // nullptr for a key the program does not know.
  const SettingValue* find(std::string_view key) const;
  // The canonical value of a key; empty for an unknown key or one not given.
  std::string canonical(std::string_view key) const;
  // What the program reads: the canonical value, where a time of day is the
  // milliseconds from `now_ms` (the local time of day) until then.
  std::string program_value(std::string_view key, int64_t now_ms) const;

  // A text for the screen (title, message): UTF-8 here, GBK for the program.
  static bool screen_text(std::string_view key);

  // The runtime's own reading of a key of that kind: false, 0 or empty
  // where nothing was given.
  bool flag(std::string_view key) const;
  int64_t number(std::string_view key) const;
  double factor(std::string_view key) const;
  std::string text(std::string_view key) const;

  // Where the remote page and API listen (remote), and on which port.
  enum class Reach { Off = 0, Local = 1, Lan = 2 };
  Reach remote_reach() const { return static_cast<Reach>(number("remote")); }
  uint16_t remote_port() const { return static_cast<uint16_t>(number("remote_port")); }

  const std::string& file() const { return file_; }
  bool file_read() const { return file_read_; }

  // "key = value  (where)" for every key, for --print-settings and About.
  std::string describe() const;

 private:
  friend bytes::Expected<Settings, std::string> load_settings(const CommandLine&, const SettingsEnvironment&);
  std::vector<std::pair<std::string, SettingValue>> values_;  // in the key table's order
  std::string file_;
  bool file_read_ = false;
};

// Exit codes of a start that does not reach the window.
inline constexpr int kBadCommandLineExitCode = 2;
inline constexpr int kBadSettingsExitCode = 1;

// Checks the arguments (without the program name) against the option table;
// the error names the option and what is wrong.
bytes::Expected<CommandLine, std::string> parse_command_line(std::span<const std::string> args);
std::string usage_text();
std::string version_text();

// The settings file as "Open settings file" creates it: every key commented
// out at its default, explained.
std::string settings_file_template();

// The platform's own settings environment: its variables, its usual file
// place, its INI reader.
SettingsEnvironment platform_settings_environment();

// Milliseconds from the local time of day `now_ms` (0 to 86,399,999) to the
// next time the clock shows `target_seconds` of the day: later today, or
// tomorrow when that has passed.
int64_t ms_until_time_of_day(int64_t now_ms, int64_t target_seconds);

}  // namespace runtime
