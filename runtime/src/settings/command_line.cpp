/*
 * Turns the program's arguments into a CommandLine and builds the usage and version texts. An
 * argument's name is looked up among the action options first, then in the key table shared with
 * the settings file and the variables; the first one that cannot be taken ends parsing with an
 * error. Setting values are stored as typed, and load_settings reads them through their parsers
 * later. The usage text is made from the same two tables, so a new row shows up there by itself.
 */
#include <algorithm>
#include <array>

#include "runtime/settings.h"
#include "setting_keys.h"

namespace runtime {

namespace {

// Options that are not settings of the key table.
struct ActionOption {
  std::string_view spelling;
  // Shown in the usage text; parsing goes by kSettingsOption, not by this hint, to tell whether an
  // action takes a value.
  std::string_view value_hint;
  std::string_view help;
  CommandLine::Action action;
};
constexpr std::array<ActionOption, 5> kActions = {{
    {"--help", "", "show this text and exit", CommandLine::Action::Help},
    {"--version", "", "show the product name and version and exit", CommandLine::Action::Version},
    {"--print-settings", "", "show the settings in use and where each came from, and exit",
     CommandLine::Action::PrintSettings},
    {"--remote-links", "", "show the remote page's control and view links, one a line, and exit",
     CommandLine::Action::RemoteLinks},
    {"--settings", "FILE", "read the settings from FILE instead of the usual place", CommandLine::Action::Run},
}};
constexpr std::string_view kSettingsOption = "--settings";
constexpr size_t kColumn = 26;  // where the usage text explains an option

// "--key=value" or "--key value"; a flag takes no value.
struct Split {
  std::string_view name;
  // Absent for "--title", present but empty for "--title=", which sets the text to nothing.
  std::optional<std::string_view> inline_value;
};
Split split(std::string_view arg) {
  const size_t eq = arg.find('=');
  if (eq == std::string_view::npos) return {arg, std::nullopt};
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

}  // namespace

bytes::Expected<CommandLine, std::string> parse_command_line(std::span<const std::string> args) {
  CommandLine out;
  for (size_t i = 0; i < args.size(); ++i) {
    const Split arg = split(args[i]);
    // Without an inline value the next argument is consumed by advancing i, whatever it looks
    // like: "--title --flash" makes the title "--flash". Call this at most once per option.
    auto value = [&]() -> std::optional<std::string> {
      if (arg.inline_value) return std::string(*arg.inline_value);
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };

    const ActionOption* action = nullptr;
    for (const ActionOption& a : kActions)
      if (a.spelling == arg.name) action = &a;
    if (action) {
      if (action->spelling == kSettingsOption) {
        auto file = value();
        if (!file || file->empty()) return bytes::unexpected(std::string(arg.name) + ": needs a FILE");
        out.settings_file = *file;
      } else {
        if (arg.inline_value) return bytes::unexpected(std::string(arg.name) + ": takes no value");
        // The first action wins: "--help --version" shows the help. Parsing goes on, so a bad
        // argument after it is still an error.
        if (out.action == CommandLine::Action::Run) out.action = action->action;
      }
      continue;
    }

    const settings::KeyRule* rule = nullptr;
    for (const settings::KeyRule& k : settings::keys())
      if (k.option == arg.name) rule = &k;
    if (!rule) return bytes::unexpected(std::string(args[i]) + ": unknown option");
    if (rule->value_hint.empty()) {
      if (arg.inline_value) return bytes::unexpected(std::string(arg.name) + ": takes no value");
      // Stored as a word that parse_yes_no reads; an option can switch a flag on, not off.
      out.options.push_back({std::string(rule->key), "yes", std::string(arg.name)});
      continue;
    }
    auto v = value();
    if (!v) return bytes::unexpected(std::string(arg.name) + ": needs " + std::string(rule->value_hint));
    out.options.push_back({std::string(rule->key), *v, std::string(arg.name)});
  }

  // Repeats count as well as the pair, so "--start 5 --start 9" is refused here.
  int starts = 0;
  for (const auto& o : out.options) starts += o.key == "start" || o.key == "until";
  if (starts > 1) return bytes::unexpected(std::string("--start and --until: give one of them, once"));
  return out;
}

std::string usage_text() {
  std::string out =
      "usage: qhsy-timeout [OPTION]...\n"
      "A full-screen countdown timer for a room display.\n\n";
  // Option and value in a column of their own, the help wrapped beside them.
  auto line = [&out](std::string_view spelling, std::string_view hint, std::string_view help) {
    std::string text("  ");
    text += spelling;
    if (!hint.empty()) (text += ' ') += hint;
    // At least one space parts option and help: "  --broker-password-file PATH" is 29 long, so its
    // help begins at column 30 instead of 26.
    text.resize(std::max(text.size() + 1, kColumn), ' ');
    settings::wrap_words(text, text.size(), std::string(kColumn, ' '), help);
    out += text + "\n";
  };
  for (const ActionOption& a : kActions) line(a.spelling, a.value_hint, a.help);
  for (const settings::KeyRule& k : settings::keys()) line(k.option, k.value_hint, k.help);
  out +=
      "\nEvery option but --start and --until is also a key of the settings file's\n"
      "[timer] section and a QHSY_<KEY> variable; options override variables,\n"
      "variables override the file.\n";
  return out;
}

std::string version_text() { return std::string(kProductName) + " " + std::string(kProductVersion) + "\n"; }

}  // namespace runtime
