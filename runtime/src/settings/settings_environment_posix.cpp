// Settings on Linux: the XDG config directory, the process environment, and
// the INI file read by libinih.
#include <ini.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ini_text.h"
#include "runtime/settings.h"
#include "user_paths.h"
#include "whole_file.h"

namespace runtime {

namespace {

// One object serves both inih callbacks: next_line takes it as the stream and on_entry as the user
// pointer. rest is a view, so the text given to parse_ini_text must stay alive until the parse
// ends.
struct ParseState {
  std::string_view rest;
  int line = 0;
  std::vector<IniEntry> entries;
};

// inih asks for one line at a time: counting them gives each entry its line.
char* next_line(char* str, int num, void* stream) {
  auto* state = static_cast<ParseState*>(stream);
  // inih expects an fgets-like reader, where null means the end of the input. With num below 2
  // there is no room for a character and its terminator.
  if (state->rest.empty() || num < 2) return nullptr;
  const size_t room = static_cast<size_t>(num) - 1;
  const size_t newline = state->rest.find('\n');
  // The newline stays in the piece, as fgets leaves it; the last line may have none.
  size_t n = newline == std::string_view::npos ? state->rest.size() : newline + 1;
  // A line longer than inih's buffer comes in pieces: only its first counts.
  const bool whole = n <= room;
  n = std::min(n, room);
  std::memcpy(str, state->rest.data(), n);
  str[n] = '\0';
  state->rest.remove_prefix(n);
  if (whole || state->line == 0) ++state->line;
  return str;
}

int on_entry(void* user, const char* section, const char* name, const char* value) {
  auto* state = static_cast<ParseState*>(user);
  // inih calls this before it asks for another line, so state->line still belongs to the entry. A
  // return of 0 would make inih report the line as an error.
  state->entries.push_back({section, name, value, state->line});
  return 1;
}

bytes::Expected<std::optional<std::vector<IniEntry>>, std::string> read_ini_file(const std::string& path) {
  const auto text = files::read_whole_file(path, settings::kMaxSettingsFileBytes);
  if (!text) {
    // A missing file is a success that holds an empty optional, which keeps "no file" apart from
    // both a file without entries and a failed read.
    if (text.error().code == ENOENT) return std::optional<std::vector<IniEntry>>();
    if (text.error().code == EFBIG) return bytes::unexpected(std::string("too large for a settings file"));
    return bytes::unexpected("cannot read: " + text.error().what);
  }
  auto entries = settings::parse_ini_text(*text);
  if (!entries) return bytes::unexpected(entries.error());
  return std::optional<std::vector<IniEntry>>(std::move(*entries));
}

std::string config_home() { return files::xdg_directory("XDG_CONFIG_HOME", ".config"); }

}  // namespace

bytes::Expected<std::vector<IniEntry>, std::string> settings::parse_ini_text(std::string_view text) {
  ParseState state;
  state.rest = text;
  // inih gives 0 for success, the number of the first bad line, or a negative value when the parse
  // itself failed. One bad line therefore rejects the whole text, and the entries gathered so far
  // are dropped.
  const int result = ini_parse_stream(next_line, &state, on_entry, &state);
  if (result > 0)
    return bytes::unexpected("line " + std::to_string(result) + ": not a [section] or a key = value line");
  if (result < 0) return bytes::unexpected(std::string("cannot be read"));
  return std::move(state.entries);
}

SettingsEnvironment platform_settings_environment() {
  SettingsEnvironment env;
  env.variable = [](const std::string& name) -> std::optional<std::string> {
    // An unset variable gives nullopt, while one set to nothing gives an empty string.
    const char* v = std::getenv(name.c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  // Without a config directory default_file is left as SettingsEnvironment sets it up.
  if (const std::string home = config_home(); !home.empty()) env.default_file = home + "/qhsy-timeout/settings.ini";
  env.read_ini = read_ini_file;
  return env;
}

}  // namespace runtime
