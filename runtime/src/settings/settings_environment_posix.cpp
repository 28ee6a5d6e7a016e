// Settings on Linux: the XDG config directory, the process environment, and
// the INI file read by libinih.
#include <ini.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/settings.h"

namespace runtime {

namespace {

struct ParseState {
  std::FILE* file = nullptr;
  int line = 0;
  std::vector<IniEntry> entries;
};

// inih asks for one line at a time: counting them gives each entry its line.
char* next_line(char* str, int num, void* stream) {
  auto* state = static_cast<ParseState*>(stream);
  char* got = std::fgets(str, num, state->file);
  if (got) ++state->line;
  return got;
}

int on_entry(void* user, const char* section, const char* name, const char* value) {
  auto* state = static_cast<ParseState*>(user);
  state->entries.push_back({section, name, value, state->line});
  return 1;
}

bytes::Expected<std::optional<std::vector<IniEntry>>, std::string> read_ini_file(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), std::fclose);
  if (!file) {
    if (errno == ENOENT) return std::optional<std::vector<IniEntry>>();
    return bytes::unexpected(std::string("cannot read: ") + std::strerror(errno));
  }
  ParseState state;
  state.file = file.get();
  const int result = ini_parse_stream(next_line, &state, on_entry, &state);
  if (std::ferror(file.get())) return bytes::unexpected(std::string("cannot read: ") + std::strerror(errno));
  if (result > 0) return bytes::unexpected("line " + std::to_string(result) + ": not a [section] or a key = value line");
  if (result < 0) return bytes::unexpected(std::string("cannot read"));
  return std::optional<std::vector<IniEntry>>(std::move(state.entries));
}

std::string config_home() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
  return {};
}

}  // namespace

SettingsEnvironment platform_settings_environment() {
  SettingsEnvironment env;
  env.variable = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  if (const std::string home = config_home(); !home.empty()) env.default_file = home + "/qhsy-timeout/settings.ini";
  env.read_ini = read_ini_file;
  return env;
}

}  // namespace runtime
