/*
 * Builds the Settings the program runs with and answers questions about them. The constructor
 * fills in the defaults from the key table; load_settings then lays the file, the variables and
 * the options over them in that order, passing each value through its row's reader and stopping at
 * the first error. Every stored value keeps its given text, canonical text, typed value and
 * origin, so the accessors need no parsing and describe() can tell where it came from. The
 * settings file template is written from the same table.
 */
#include "runtime/settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "setting_keys.h"

namespace runtime {

namespace {

constexpr int64_t kDayMs = 86'400'000;

// The canonical text as the key's kind reads it; the readers made it, so it
// always reads.
TypedValue typed(const settings::KeyRule& rule, const std::string& canonical) {
  // An empty canonical text means not set and gives a default TypedValue; read_as then supplies
  // the caller's fallback, so text() still returns an empty string.
  if (canonical.empty()) return {};
  switch (rule.type.kind) {
    case ValueKind::Flag: return canonical == "1";
    case ValueKind::Number: {
      int64_t n = 0;
      std::from_chars(canonical.data(), canonical.data() + canonical.size(), n);
      return n;
    }
    case ValueKind::Factor: {
      double f = 0;
      std::from_chars(canonical.data(), canonical.data() + canonical.size(), f);
      return f;
    }
    case ValueKind::Text: return canonical;
  }
  return {};
}

// Gives the fallback both for a null pointer and for a value of another type, so asking number()
// for a text key yields 0 without an error.
template <typename T>
T read_as(const SettingValue* v, T none) {
  const T* got = v ? std::get_if<T>(&v->value) : nullptr;
  return got ? *got : none;
}

// The constructor leaves where empty, which marks a default.
std::string origin_text(const SettingValue& v) { return v.where.empty() ? "default" : v.where; }

std::string bad_value(std::string_view where, const settings::KeyRule& rule, std::string_view given) {
  return std::string(where) + ": bad value '" + std::string(given) + "' for " + std::string(rule.key) + " (expected " +
         std::string(rule.expected) + ")";
}

}  // namespace

Settings::Settings() {
  for (const settings::KeyRule& rule : settings::keys()) {
    SettingValue v;
    v.given = std::string(rule.default_given);
    // An empty default is not parsed, since readers such as parse_duration_ms refuse empty text;
    // its canonical text stays empty.
    if (!rule.default_given.empty()) v.canonical = rule.type.parse(rule.default_given).value_or("");
    v.value = typed(rule, v.canonical);
    values_.emplace_back(std::string(rule.key), std::move(v));
  }
}

// The pointer refers into this object's own list and must not outlive it.
const SettingValue* Settings::find(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return &v;
  return nullptr;
}

std::string Settings::canonical(std::string_view key) const {
  const SettingValue* v = find(key);
  return v ? v->canonical : std::string();
}

bool Settings::flag(std::string_view key) const { return read_as(find(key), false); }
// 0 stands for an unknown or unset key as well as a real zero such as "off"; the same goes for the
// other accessors' fallbacks.
int64_t Settings::number(std::string_view key) const { return read_as<int64_t>(find(key), 0); }
double Settings::factor(std::string_view key) const { return read_as(find(key), 0.0); }
std::string Settings::text(std::string_view key) const { return read_as<std::string>(find(key), {}); }

std::string Settings::program_value(std::string_view key, int64_t now_ms) const {
  const SettingValue* v = find(key);
  if (!v || v->canonical.empty()) return {};
  // find_key cannot return null here: the constructor takes its keys from the same table, and find
  // has just found this one.
  if (!settings::find_key(key)->time_of_day) return v->canonical;
  return std::to_string(ms_until_time_of_day(now_ms, read_as<int64_t>(v, 0)));
}

bool Settings::screen_text(std::string_view key) {
  const settings::KeyRule* rule = settings::find_key(key);
  return rule && rule->text;
}

std::string Settings::describe() const {
  std::string out = "settings file: " + file_ + (file_read_ ? "" : " (not present)") + "\n";
  for (const auto& [key, v] : values_) {
    // Keys that exist as options alone, start and until, are listed when they were given and left
    // out otherwise.
    if (!settings::find_key(key)->in_file && v.origin == SettingOrigin::Default) continue;
    out += key + " = " + v.given + "  (" + origin_text(v) + ")\n";
  }
  return out;
}

bytes::Expected<Settings, std::string> load_settings(const CommandLine& command_line,
                                                     const SettingsEnvironment& environment) {
  Settings s;
  // Replaces the whole entry, so given text, value and origin stay in step. The arguments are
  // moved from while the loop runs on, so keys in the table must be unique.
  auto set = [&s](const settings::KeyRule& rule, std::string given, std::string canonical, SettingOrigin origin,
                  std::string where) {
    for (auto& [k, v] : s.values_)
      if (k == rule.key) {
        // Must come before the next line, which moves canonical away.
        TypedValue value = typed(rule, canonical);
        v = SettingValue{std::move(given), std::move(canonical), std::move(value), origin, std::move(where)};
      }
  };

  s.file_ = command_line.settings_file.value_or(environment.default_file);
  if (!s.file_.empty() && environment.read_ini) {
    auto entries = environment.read_ini(s.file_);
    // An error means the file could not be used; an empty optional, tested next, means it is not
    // there.
    if (!entries) return bytes::unexpected(s.file_ + ": " + entries.error());
    // A file named on the command line must be there; the usual place may be empty.
    if (!*entries && command_line.settings_file) return bytes::unexpected(s.file_ + ": no such settings file");
    if (*entries) {
      s.file_read_ = true;
      for (const IniEntry& e : **entries) {
        // A line of 0 or less is left out of the message.
        const std::string where = s.file_ + (e.line > 0 ? ", line " + std::to_string(e.line) : "");
        if (e.section != kSettingsSection)
          return bytes::unexpected(where + ": '" + e.key + "' is outside the [" + std::string(kSettingsSection) +
                                   "] section");
        const settings::KeyRule* rule = settings::find_key(e.key);
        // start and until are refused in a file as unknown keys, because a stored one would start
        // a countdown at every launch.
        if (!rule || !rule->in_file) return bytes::unexpected(where + ": unknown key '" + e.key + "'");
        auto canonical = rule->type.parse(e.value);
        if (!canonical) return bytes::unexpected(bad_value(where, *rule, e.value));
        set(*rule, e.value, std::move(*canonical), SettingOrigin::File, where);
      }
    }
  }

  // Runs after the file so that variables override it. Option-only keys are skipped without an
  // error. An empty text is still parsed: it clears a title but is refused for warn_at.
  if (environment.variable) {
    for (const settings::KeyRule& rule : settings::keys()) {
      if (!rule.in_file) continue;
      const std::string name = settings::variable_name(rule.key);
      auto given = environment.variable(name);
      if (!given) continue;
      auto canonical = rule.type.parse(*given);
      if (!canonical) return bytes::unexpected(bad_value(name, rule, *given));
      set(rule, *given, std::move(*canonical), SettingOrigin::Variable, name);
    }
  }

  // Comes last so that options win; in order, so a repeated option's last value holds. in_file is
  // not tested, which makes this the one way in for start and until.
  for (const CommandLine::Option& o : command_line.options) {
    const settings::KeyRule* rule = settings::find_key(o.key);
    if (!rule) return bytes::unexpected(o.spelling + ": unknown option");
    auto canonical = rule->type.parse(o.value);
    if (!canonical) return bytes::unexpected(bad_value(o.spelling, *rule, o.value));
    set(*rule, o.value, std::move(*canonical), SettingOrigin::Option, o.spelling);
  }
  return s;
}

std::string settings_file_template() {
  std::string out("; Settings of ");
  out += std::string(kProductName) + " " + std::string(kProductVersion) + R"(.
;
; Without a settings file the timer behaves as it always has. To change
; something, remove the ";" in front of a key and set its value. The file is
; read from
;
;   Linux:   $XDG_CONFIG_HOME/qhsy-timeout/settings.ini
;            (~/.config/qhsy-timeout/settings.ini when XDG_CONFIG_HOME is unset)
;   Windows: QHSY-TimeOut.ini beside QHSY-TimeOut.exe, if that file exists,
;            else %APPDATA%\QHSY-TimeOut\settings.ini
;
; or from the file that --settings FILE names. A variable QHSY_<KEY>
; (QHSY_UNLOCK_CODE, QHSY_WARN_AT, ...) overrides the file, and a
; command-line option overrides both; --print-settings shows what is in use.
; A bad value is refused at start with the file, the line and what is wrong.

[)" + std::string(kSettingsSection) +
         "]\n";
  // Each key is written behind a ";", so the template as generated changes no setting.
  for (const settings::KeyRule& rule : settings::keys()) {
    if (!rule.in_file) continue;
    out += "\n; ";
    std::string sentence = std::string(rule.help) + ". Value: " + std::string(rule.expected) + ".";
    sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    // The column starts at 2 because "; " is already on the line, and wrapped lines begin with the
    // same mark to stay comments.
    settings::wrap_words(out, 2, "; ", sentence);
    ((out += "\n;") += rule.key) += " =";
    if (!rule.default_given.empty()) (out += " ") += rule.default_given;
    out += "\n";
  }
  return out;
}

// now_ms counts from local midnight. At 23:00 (82,800,000) a target of 06:00 (21,600 s) gives
// -61,200,000, plus a day 25,200,000, or 7 hours. A target equal to now gives a full day, not 0.
int64_t ms_until_time_of_day(int64_t now_ms, int64_t target_seconds) {
  const int64_t delta = target_seconds * 1000 - now_ms;
  return delta > 0 ? delta : delta + kDayMs;
}

}  // namespace runtime
