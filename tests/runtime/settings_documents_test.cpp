// The three pages that list the settings by hand — the README's tables, the
// manual page and the Windows README.txt — against the key table the program
// reads them with: every key, with its own option and default, and every
// option-only key (--start, --until), and nothing the program does not know.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "runtime/settings.h"
#include "setting_keys.h"

namespace runtime {
namespace {

// What one page lists.
struct Listing {
  // One row about a key. An option left empty means the reader found none, and problems() then
  // reports it as differing from the key's own.
  struct Setting {
    std::string key, option;
    bool option_takes_value = false;
    std::optional<std::string> default_shown;  // "" where the page says the default is empty
  };
  std::vector<Setting> settings;  // the rows that explain a key of the settings file
  struct Option {
    std::string option;
    bool takes_value = false;
  };
  std::vector<Option> options;  // the rows that explain an option that is not a key
  // What the page's text names (the README's: in its settings section).
  std::set<std::string> mentioned_options;  // every --option
  std::set<std::string> mentioned_keys;     // words written as keys (lower_case_with_underscores)
  std::set<std::string> variables;          // every QHSY_* variable
  bool lists_every_option = false;          // --help, --settings, ... too
  bool lists_every_variable = false;        // a QHSY_<KEY> for every key
};

// A file that cannot be read fails the test but still returns an empty text, so the caller goes on
// and also reports what that page lacks.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::string text{std::istreambuf_iterator<char>(in), {}};
  // A byte order mark would hide the start of the first line, and carriage returns would break
  // exact comparisons such as line == ".TP". Both go before any reader sees the text.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::erase(text, '\r');
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The test is <= so that a text ending in a newline yields a last, empty line: "a\n" gives "a"
  // and "", and an empty text gives one empty line.
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Strips spaces only; tabs stay. A string of nothing but spaces becomes empty.
std::string trim(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Collects every match, or one group of it. Callers with kVariable ask for group 2, because that
// pattern also consumes the character before the name.
void add_all(std::set<std::string>& to, const std::string& text, const std::regex& pattern, int group = 0) {
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) to.insert((*it)[group]);
}

// A letter must follow the two hyphens, so the |---| line of a Markdown table is not taken for an
// option.
const std::regex kOption("--[a-z][a-z0-9-]*");
// At least one underscore is required, since a key of a single word, such as title, could not be
// told from ordinary prose. Such keys are checked through the tables alone.
const std::regex kKeyWord("\\b[a-z]+(?:_[a-z]+)+\\b");
// QHSY_<KEY> is the rule, not a variable; @QHSY_...@ is a configure placeholder.
const std::regex kVariable("(^|[^@A-Za-z0-9_])(QHSY_[A-Z][A-Z0-9_]*)");

// Options that are not settings, as the usage lists them first.
std::set<std::string> action_options() {
  // Takes the option at the start of each usage line and drops those that belong to a key. What is
  // left are the actions and the like, so a new one in the usage text is demanded of the pages
  // without a change here.
  std::set<std::string> out;
  std::set<std::string> key_options;
  for (const settings::KeyRule& rule : settings::keys()) key_options.insert(std::string(rule.option));
  const std::string usage = usage_text();
  // Exactly two spaces must stand between the line's start and the option, so options named within
  // a description are not picked up.
  const std::regex line("(^|\n)  (--[a-z][a-z0-9-]*)");
  for (std::sregex_iterator it(usage.begin(), usage.end(), line), end; it != end; ++it)
    if (!key_options.contains((*it)[2])) out.insert((*it)[2]);
  return out;
}

// The option of a key of the settings file, explained with its key.
bool is_setting_option(const Listing::Option& o) {
  // False for an option-only key such as --start, and also for an unknown option. Both therefore
  // stay in a page's option list, where problems() can check the one and report the other.
  for (const settings::KeyRule& rule : settings::keys())
    if (rule.option == o.option) return rule.in_file;
  return false;
}

// --- README.md: the settings table and the table of other options ---

// The rows of the Markdown table whose header starts with `header`, split into
// trimmed cells.
std::vector<std::vector<std::string>> table_rows(const std::vector<std::string>& lines, const std::string& header) {
  // A missing header gives no rows rather than a failure here; problems() then reports each key as
  // listed 0 times.
  std::vector<std::vector<std::string>> rows;
  size_t i = 0;
  while (i < lines.size() && !lines[i].starts_with(header)) ++i;
  if (i == lines.size()) return rows;
  // Skips the header and the line of dashes below it. The table ends at the first line that does
  // not begin with a bar.
  for (i += 2; i < lines.size() && lines[i].starts_with("|"); ++i) {
    std::vector<std::string> cells;
    // Starts behind the leading bar and closes a cell at each further bar, so "| a | b |" gives
    // "a" and "b". Text after the last bar is dropped.
    size_t start = 1;
    for (size_t bar; (bar = lines[i].find('|', start)) != std::string::npos; start = bar + 1)
      cells.push_back(trim(lines[i].substr(start, bar - start)));
    rows.push_back(cells);
  }
  return rows;
}

// Returns the texts between pairs of backticks, in order; a cell without any gives an empty list.
std::vector<std::string> code_spans(const std::string& cell) {
  std::vector<std::string> out;
  const std::regex span("`([^`]*)`");
  for (std::sregex_iterator it(cell.begin(), cell.end(), span), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

// The heading must fill its line and have a line before it. The section runs up to the next "## "
// heading, so "### " headings stay inside it; an absent heading gives an empty string.
std::string section(const std::string& text, const std::string& heading) {
  const size_t start = text.find("\n" + heading + "\n");
  if (start == std::string::npos) return "";
  // The search starts one further on, because the text at start itself begins with "\n## " and
  // would end the section at once.
  const size_t end = text.find("\n## ", start + 1);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Reads the key from column 0, the option from column 1 and the default from column 3. Short rows
// are accepted and leave their fields unset, so the gaps are reported by problems() and not by a
// crash.
Listing read_readme(const std::string& text) {
  Listing out;
  const std::vector<std::string> lines = lines_of(text);
  for (const auto& row : table_rows(lines, "| key | option |")) {
    Listing::Setting s;
    const auto key = code_spans(row.size() > 0 ? row[0] : "");
    // A key written without backticks falls back to the bare cell, so it is still compared and
    // named in a message.
    s.key = key.empty() ? (row.empty() ? "" : row[0]) : key[0];
    const auto option = code_spans(row.size() > 1 ? row[1] : "");
    if (!option.empty()) {
      // The option ends at the first space, and a space means that a value follows: "--warn-at
      // M:SS" gives "--warn-at" with a value, while "--resume" is kept whole without one.
      s.option = option[0].substr(0, option[0].find(' '));
      s.option_takes_value = option[0].find(' ') != std::string::npos;
    }
    if (row.size() > 3) {
      const auto value = code_spans(row[3]);
      // Any cell that starts neither with "empty" nor with a code span leaves default_shown unset,
      // which counts as showing no default. That differs from "", an empty default that is stated.
      if (row[3].starts_with("empty"))
        s.default_shown = "";
      else if (row[3].starts_with("`") && !value.empty())
        s.default_shown = value[0];
    }
    out.settings.push_back(s);
  }
  // One cell may hold several spellings; each code span becomes an option of its own.
  for (const auto& row : table_rows(lines, "| option | what it does |"))
    for (const std::string& span : code_spans(row.empty() ? "" : row[0]))
      out.options.push_back({span.substr(0, span.find(' ')), span.find(' ') != std::string::npos});
  // The rest of the page names the tools' options and the code's names too.
  const std::string settings_section = section(text, "## Settings and options");
  EXPECT_FALSE(settings_section.empty()) << "no section \"Settings and options\"";
  add_all(out.mentioned_options, settings_section, kOption);
  add_all(out.mentioned_keys, settings_section, kKeyWord);
  add_all(out.variables, settings_section, kVariable, 2);
  out.lists_every_option = true;
  return out;
}

// --- packaging/qhsy-timeout.1: OPTIONS, SETTINGS and ENVIRONMENT ---

// The arguments of a request line such as `.BR key " (default " 1 )`, quotes
// removed.
std::vector<std::string> roff_arguments(const std::string& line) {
  // The example above gives four arguments: "key", " (default ", "1" and ")". The spaces inside
  // quotes are kept, because the printed text is later made by joining them.
  std::vector<std::string> args;
  // Starting at the first space skips the request's name. A line without a space has no arguments.
  size_t i = line.find(' ');
  while (i != std::string::npos && i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    std::string arg;
    if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      // A quote that is never closed takes the rest of the line.
      arg = line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
      i = close == std::string::npos ? line.size() : close + 1;
    } else {
      const size_t space = line.find(' ', i);
      arg = line.substr(i, space == std::string::npos ? std::string::npos : space - i);
      i = space;
    }
    args.push_back(arg);
  }
  return args;
}

std::string roff_text(std::string s) {
  s = std::regex_replace(s, std::regex("\\\\f[BIRP]"), "");
  s = std::regex_replace(s, std::regex("\\\\-"), "-");
  return std::regex_replace(s, std::regex("\\\\ "), " ");
}

// Walks the lines with two pieces of state, the current section and whether the next line is a
// tag. Entries are gathered first and keys are joined to their options afterwards, so the order of
// the two sections does not matter.
Listing read_manual(const std::string& text) {
  Listing out;
  std::string current;
  bool tagged = false;  // the line after .TP or .TQ: the tag of an entry
  for (const std::string& line : lines_of(text)) {
    if (line.starts_with(".SH ")) {
      current = line.substr(4);
      tagged = false;
      continue;
    }
    if (line == ".TP" || line == ".TQ") {
      tagged = true;
      continue;
    }
    if (!tagged) continue;
    // Only the single line after .TP or .TQ is a tag; the description that follows must not be
    // read as one.
    tagged = false;
    const std::vector<std::string> args = roff_arguments(line);
    if (args.empty()) continue;
    if (current == "OPTIONS") {
      // A second argument on the tag line is the value, so its presence alone says that the option
      // takes one.
      out.options.push_back({roff_text(args[0]), args.size() > 1});
    } else if (current == "SETTINGS") {
      Listing::Setting s;
      s.key = roff_text(args[0]);
      std::string printed;
      // Joined without spaces, as the font-alternating requests print their arguments: "key", "
      // (default ", "1" and ")" become "key (default 1)".
      for (const std::string& arg : args) printed += arg;
      printed = roff_text(printed);
      std::smatch m;
      // The value must run straight up to the closing bracket, so "key (default 1)" gives "1". A
      // text with "(default: " has a colon after the word, does not match here and falls to the
      // next branch, which records an empty default.
      if (std::regex_search(printed, m, std::regex("default ([^,) ]+)\\)")))
        s.default_shown = m[1];
      else if (printed.find("(default: ") != std::string::npos)
        s.default_shown = "";
      out.settings.push_back(s);
    }
  }
  // The options that are settings explain them in SETTINGS: each key's option
  // is the option of the same name listed in OPTIONS.
  for (Listing::Setting& s : out.settings) {
    // An unknown key keeps its empty option; problems() reports the key itself and looks no
    // further at that row.
    const settings::KeyRule* rule = settings::find_key(s.key);
    if (!rule) continue;
    for (const Listing::Option& o : out.options)
      if (o.option == rule->option) {
        s.option = o.option;
        s.option_takes_value = o.takes_value;
      }
  }
  // Has to follow the loop above, which still needs these options to pair them with their keys.
  std::erase_if(out.options, is_setting_option);
  // The patterns run over the whole page with its escapes removed, since "\-\-until" in the source
  // would not match kOption.
  const std::string printed = roff_text(text);
  add_all(out.mentioned_options, printed, kOption);
  add_all(out.mentioned_keys, printed, kKeyWord);
  add_all(out.variables, printed, kVariable, 2);
  out.lists_every_option = true;
  out.lists_every_variable = true;
  return out;
}

// --- packaging/windows/README.txt.in: "key = default   --option VALUE" ---

Listing read_windows_readme(const std::string& text) {
  Listing out;
  // "  unlock_code = 241314   --unlock-code DIGITS" gives the key, the default 241314, the option
  // and a value. The default may be missing; the group is then unmatched and the row counts as
  // showing an empty default.
  const std::regex row("^  ([a-z_]+) =(?: (\\S+))? +(--[a-z][a-z0-9-]*)( \\S+)?\\s*$");
  // Searched for rather than matched in full, so further words may follow on the line; only the
  // first option after the program's name is taken.
  const std::regex example("^ +QHSY-TimeOut\\.exe (--[a-z][a-z0-9-]*)( \\S+)?");
  for (const std::string& line : lines_of(text)) {
    std::smatch m;
    if (std::regex_match(line, m, row))
      out.settings.push_back({m[1], m[3], m[4].matched, m[2].matched ? m[2].str() : ""});
    else if (std::regex_search(line, m, example))
      out.options.push_back({m[1], m[2].matched});
  }
  // An example may well use a setting's option, which belongs to its key's row. The two
  // lists_every flags stay false, so this page need not name the action options or the variables.
  std::erase_if(out.options, is_setting_option);
  add_all(out.mentioned_options, text, kOption);
  add_all(out.mentioned_keys, text, kKeyWord);
  add_all(out.variables, text, kVariable, 2);
  return out;
}

// --- what every page must hold ---

std::vector<std::string> problems(const Listing& page) {
  // Compares in both directions: first what the program has against the page, then what the page
  // says against the program. Each difference becomes one sentence, and the self-tests search for
  // parts of these sentences, so their wording matters. An empty result means the page agrees.
  std::vector<std::string> out;
  // Options are known for every key, but variables only for keys of the settings file, so a page
  // that names a variable for start or until is reported.
  std::set<std::string> known_options = action_options();
  std::set<std::string> variables;
  for (const settings::KeyRule& rule : settings::keys()) {
    known_options.insert(std::string(rule.option));
    if (rule.in_file) variables.insert(settings::variable_name(rule.key));
  }

  for (const settings::KeyRule& rule : settings::keys()) {
    const std::string key(rule.key), option(rule.option);
    if (rule.in_file) {
      int rows = 0;
      // Adds 0 or 1 per row, so both a missing key (0) and a doubled one (2) are caught.
      for (const Listing::Setting& s : page.settings) rows += s.key == key;
      if (rows != 1) out.push_back("lists the key " + key + " " + std::to_string(rows) + " times, not once");
    } else {
      int rows = 0;
      for (const Listing::Option& o : page.options) {
        if (o.option != option) continue;
        ++rows;
        // An option-only key may be shown several times, but must be shown with a value each time.
        if (!o.takes_value) out.push_back("shows " + option + " without its " + std::string(rule.value_hint));
      }
      if (rows == 0) out.push_back("misses the option " + option);
      for (const Listing::Setting& s : page.settings)
        if (s.key == key) out.push_back("lists " + key + " as a key of the settings file; it is only " + option);
    }
  }

  for (const Listing::Setting& s : page.settings) {
    const settings::KeyRule* rule = settings::find_key(s.key);
    // A known key that is option-only was already reported in the loop above, so it is skipped
    // here without a second message.
    if (!rule || !rule->in_file) {
      if (!rule) out.push_back("lists the key " + s.key + ", which the program does not have");
      continue;
    }
    // Whether a value is shown is compared only once the option is the right one; for a wrong
    // option that would be a misleading second message.
    if (s.option != rule->option)
      out.push_back("gives " + s.key + " the option '" + s.option + "', not " + std::string(rule->option));
    else if (s.option_takes_value != !rule->value_hint.empty())
      out.push_back(std::string(rule->option) + (rule->value_hint.empty() ? " takes no value" : " needs a value"));
    // The default is compared as it is written for people, not in its canonical form: a page shows
    // #FFB000 and not 45311.
    if (!s.default_shown)
      out.push_back("shows no default for " + s.key);
    else if (*s.default_shown != rule->default_given)
      out.push_back("gives " + s.key + " the default '" + *s.default_shown + "', not '" +
                    std::string(rule->default_given) + "'");
  }

  for (const Listing::Option& o : page.options)
    if (!known_options.contains(o.option))
      out.push_back("lists the option " + o.option + ", which the program does not take");
  // Applies to the README and the manual page, which must also list options that set nothing, such
  // as --help.
  if (page.lists_every_option)
    for (const std::string& option : action_options()) {
      bool listed = false;
      for (const Listing::Option& o : page.options) listed |= o.option == option;
      if (!listed) out.push_back("misses the option " + option);
    }
  for (const std::string& option : page.mentioned_options)
    if (!known_options.contains(option))
      out.push_back("names the option " + option + ", which the program does not take");
  // Option-only keys pass here too: the text may name them, though not list them as keys of the
  // file.
  for (const std::string& key : page.mentioned_keys)
    if (!settings::find_key(key)) out.push_back("names the key " + key + ", which the program does not have");
  for (const std::string& variable : page.variables)
    if (!variables.contains(variable)) out.push_back("names the variable " + variable + ", which no key has");
  if (page.lists_every_variable)
    for (const std::string& variable : variables)
      if (!page.variables.contains(variable)) out.push_back("misses the variable " + variable);
  return out;
}

// Ties a page to its reader and to the way it spells an option, so the same tests run over all
// three formats.
struct Page {
  const char* name;
  const char* path;  // from the source tree's top
  Listing (*read)(const std::string& text);
  std::string (*option_as_written)(const std::string& option);
};

// GoogleTest finds this by its name and argument type, and prints the path instead of the bytes of
// the struct.
void PrintTo(const Page& page, std::ostream* out) { *out << page.path; }

std::string plain(const std::string& option) { return option; }
// The manual's source writes each hyphen with a backslash, so "--until" becomes "\-\-until". The
// self-tests need this form to find the text they alter.
std::string roff(const std::string& option) { return std::regex_replace(option, std::regex("-"), "\\-"); }

const Page kPages[] = {
    {"Readme", "README.md", read_readme, plain},
    {"ManualPage", "packaging/qhsy-timeout.1", read_manual, roff},
    {"WindowsReadme", "packaging/windows/README.txt.in", read_windows_readme, plain},
};

class SettingsDocument : public ::testing::TestWithParam<Page> {
 protected:
  std::string text() const { return read_file(std::string(QHSY_SOURCE_DIR) + "/" + GetParam().path); }
  // Takes the text as an argument, so a test can pass an altered copy; the page on disk is never
  // written.
  std::vector<std::string> problems_of(const std::string& page) const { return problems(GetParam().read(page)); }
};

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "\n  " + l;
  return out;
}

// True when some message contains the given words, wherever they stand in it.
bool names(const std::vector<std::string>& found, const std::string& what) {
  for (const std::string& l : found)
    if (l.find(what) != std::string::npos) return true;
  return false;
}

// Replaces every occurrence, so that no intact mention is left to satisfy a check. A text that is
// not found fails the test, since the page would then be checked unaltered.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  EXPECT_NE(text.find(from), std::string::npos) << from;
  // Goes on behind the inserted text. "show_clocks" contains "show_clock", so starting again at
  // the same place would find it without end.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

TEST_P(SettingsDocument, ListsEveryKeyWithItsOptionAndDefaultAndNothingElse) {
  const std::vector<std::string> found = problems_of(text());
  EXPECT_TRUE(found.empty()) << GetParam().path << ":" << joined(found);
}

// The checks themselves: a page that lost a key, renamed an option or
// misstates a default is caught, whichever page it is.
TEST_P(SettingsDocument, AMissingOrUnknownKeyIsCaught) {
  // One altered name must give two findings: the real key is missing, and the new name is unknown.
  const std::vector<std::string> found = problems_of(replaced(text(), "show_clock", "show_clocks"));
  EXPECT_TRUE(names(found, "the key show_clock 0 times")) << joined(found);
  EXPECT_TRUE(names(found, "show_clocks")) << joined(found);
}

TEST_P(SettingsDocument, AWrongOptionIsCaught) {
  const auto as_written = GetParam().option_as_written;
  std::vector<std::string> found =
      problems_of(replaced(text(), as_written("--after-end"), as_written("--after-ending")));
  EXPECT_TRUE(names(found, "--after-ending")) << joined(found);
  // --until is option-only and so takes the other branch of problems(), where its absence reads
  // "misses the option". The change starts from a fresh text() and not from the page altered
  // above.
  found = problems_of(replaced(text(), as_written("--until"), as_written("--till")));
  EXPECT_TRUE(names(found, "misses the option --until")) << joined(found);
  EXPECT_TRUE(names(found, "--till")) << joined(found);
}

TEST_P(SettingsDocument, AWrongDefaultIsCaught) {
  // The key, its option and the row's form stay intact, so only the comparison of the default can
  // catch this.
  const std::vector<std::string> found = problems_of(replaced(text(), "#FFB000", "#FFB001"));
  EXPECT_TRUE(names(found, "gives warn_colour the default '#FFB001'")) << joined(found);
}

// GoogleTest accepts only unique names of letters, digits and underscores as test suffixes, which
// is why a page has a name besides its path.
std::string page_name(const ::testing::TestParamInfo<Page>& page) { return page.param.name; }

INSTANTIATE_TEST_SUITE_P(Pages, SettingsDocument, ::testing::ValuesIn(kPages), page_name);

}  // namespace
}  // namespace runtime
