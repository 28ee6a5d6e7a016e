// Settings: each value's forms, the order of their sources, every refusal
// with what it names, the file as libinih reads it, and the command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "program_menu.h"
#include "runtime/headless_backend.h"
#include "runtime/settings.h"
#include "setting_keys.h"

namespace runtime {
namespace {

// The environment of a test: variables and files in memory, by name.
struct FakeWorld {
  // A name that is not in the map counts as unset, and likewise a path not in files as a file that
  // does not exist.
  std::map<std::string, std::string> variables;
  std::map<std::string, std::vector<IniEntry>> files;
  std::string default_file = "/home/user/.config/qhsy-timeout/settings.ini";

  // The functions hold a pointer to this object and look things up when called, so the FakeWorld
  // must outlive every use of the environment.
  SettingsEnvironment environment() const {
    SettingsEnvironment env;
    env.variable = [this](const std::string& name) -> std::optional<std::string> {
      auto it = variables.find(name);
      return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    env.default_file = default_file;
    env.read_ini =
        [this](const std::string& path) -> bytes::Expected<std::optional<std::vector<IniEntry>>, std::string> {
      auto it = files.find(path);
      // A missing file is a success without entries, not an error. Whether that is acceptable is
      // left to load_settings: it is for the default file, but not for one named by --settings.
      if (it == files.end()) return std::optional<std::vector<IniEntry>>();
      return std::optional<std::vector<IniEntry>>(it->second);
    };
    return env;
  }
};

// Runs the two steps in the program's order, command line first. A refusal from either comes back
// the same way, so tests need not tell which step refused.
bytes::Expected<Settings, std::string> load(const FakeWorld& world, std::vector<std::string> args = {}) {
  auto command_line = parse_command_line(args);
  if (!command_line) return bytes::unexpected(command_line.error());
  return load_settings(*command_line, world.environment());
}

TEST(SettingValues, EachFormReadsToItsCanonicalValueOrIsRefused) {
  struct Case {
    settings::ValueParser parse;
    const char* given;
    // nullopt means that the parser must refuse the text.
    std::optional<std::string> canonical;
  };
  const Case cases[] = {
      {settings::parse_duration_ms, "5:00", "300000"},
      {settings::parse_duration_ms, "90", "90000"},
      {settings::parse_duration_ms, "1:02:03", "3723000"},
      {settings::parse_duration_ms, " 0:30 ", "30000"},
      {settings::parse_duration_ms, "off", "0"},
      {settings::parse_duration_ms, "5:60", std::nullopt},
      {settings::parse_duration_ms, "1:2:3:4", std::nullopt},
      {settings::parse_duration_ms, "5:", std::nullopt},
      {settings::parse_duration_ms, "-5", std::nullopt},
      {settings::parse_duration_ms, "100000:00:00", std::nullopt},
      {settings::parse_time_of_day, "08:30", "30600"},
      {settings::parse_time_of_day, "23:59:59", "86399"},
      {settings::parse_time_of_day, "24:00", std::nullopt},
      {settings::parse_time_of_day, "8", std::nullopt},
      {settings::parse_colour, "#FFB000", "45311"},  // 0x00B0FF: red in the low byte
      {settings::parse_colour, "#ff0000", "255"},
      {settings::parse_colour, "FF0000", std::nullopt},
      {settings::parse_colour, "#FF00", std::nullopt},
      {settings::parse_colour, "#GG0000", std::nullopt},
      {settings::parse_yes_no, "Yes", "1"},
      {settings::parse_yes_no, "off", "0"},
      {settings::parse_yes_no, "maybe", std::nullopt},
      {settings::parse_seconds_ms, "10", "10000"},
      {settings::parse_seconds_ms, "3601", std::nullopt},
      {settings::parse_seconds_ms, "1.5", std::nullopt},
      {settings::parse_unlock_code, "123412", "123412"},
      {settings::parse_unlock_code, "12341", std::nullopt},
      {settings::parse_unlock_code, "123450", std::nullopt},
      {settings::parse_display, "2", "2"},
      {settings::parse_display, " 02 ", "2"},
      {settings::parse_display, "HDMI-1", "HDMI-1"},
      {settings::parse_display, "\\\\.\\DISPLAY2", "\\\\.\\DISPLAY2"},
      {settings::parse_display, "0", std::nullopt},
      {settings::parse_display, "HDMI 1", std::nullopt},
      {settings::parse_display, "$(reboot)", std::nullopt},
      {settings::parse_scale, "desktop", "0"},
      {settings::parse_scale, "1", "1"},
      {settings::parse_scale, "1.5", "1.5"},
      {settings::parse_scale, "4", "4"},
      {settings::parse_scale, "0.4", std::nullopt},
      {settings::parse_scale, "4.5", std::nullopt},
      {settings::parse_scale, "1e0", std::nullopt},
      {settings::parse_scale, "-2", std::nullopt},
      {settings::parse_scale, "1.2.3", std::nullopt},
      {settings::parse_broker, "mqtt://broker.school.lan", "mqtt://broker.school.lan"},
      {settings::parse_broker, "MQTTS://10.0.0.5:8883", "mqtts://10.0.0.5:8883"},
      {settings::parse_broker, "mqtts://[fd00::5]:8883", "mqtts://[fd00::5]:8883"},
      {settings::parse_broker, "http://broker:1883", std::nullopt},
      {settings::parse_broker, "mqtt://", std::nullopt},
      {settings::parse_broker, "mqtt://broker:", std::nullopt},
      {settings::parse_broker, "mqtt://broker:70000", std::nullopt},
      {settings::parse_broker, "mqtt://user:pw@broker", std::nullopt},
      {settings::parse_broker, "mqtt://broker/path", std::nullopt},
      {settings::parse_room, "101", "101"},
      {settings::parse_room, "实验楼-203_A", "实验楼-203_A"},
      {settings::parse_room, "a/b", std::nullopt},
      {settings::parse_room, "room+", std::nullopt},
      {settings::parse_room, "#", std::nullopt},
      {settings::parse_room, "b.1", std::nullopt},
      {settings::parse_room, "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr", std::nullopt},
      {settings::parse_topic_prefix, "school/exams", "school/exams"},
      {settings::parse_topic_prefix, "school//exams", std::nullopt},
      {settings::parse_topic_prefix, "/school", std::nullopt},
      {settings::parse_topic_prefix, "school/#", std::nullopt},
      {settings::parse_topic_prefix, "school.exams", std::nullopt},
      {settings::parse_path, "/etc/qhsy-timeout/broker-password", "/etc/qhsy-timeout/broker-password"},
      {settings::parse_path, "two\nlines", std::nullopt},
  };
  // Comparing optionals covers both outcomes at once; the given text is printed to tell which row
  // failed.
  for (const Case& c : cases) EXPECT_EQ(c.parse(c.given), c.canonical) << c.given;
}

TEST(SettingValues, UntilCountsToTheNextTimeTheClockShowsIt) {
  // The clock is passed in milliseconds since midnight but the target in seconds, hence 9 * 3600
  // beside 9 * kHour.
  constexpr int64_t kHour = 3'600'000;
  EXPECT_EQ(ms_until_time_of_day(8 * kHour, 9 * 3600), kHour);
  EXPECT_EQ(ms_until_time_of_day(9 * kHour + 1, 9 * 3600), 24 * kHour - 1);  // just passed: tomorrow
  // At the very time itself the answer is a whole day and not zero, so a countdown never starts
  // already finished.
  EXPECT_EQ(ms_until_time_of_day(9 * kHour, 9 * 3600), 24 * kHour);
}

TEST(Settings, DefaultsAreTheProgramsOwnBehaviour) {
  // With no variables, options or files, load must still succeed: an absent default file is no
  // fault.
  auto s = load(FakeWorld{});
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->canonical("unlock_code"), "241314");
  EXPECT_EQ(s->canonical("warn_at"), "0");
  EXPECT_EQ(s->canonical("end_flash"), "0");
  EXPECT_EQ(s->canonical("resume"), "0");
  EXPECT_EQ(s->canonical("display"), "1");
  EXPECT_EQ(s->canonical("mirror"), "0");
  EXPECT_EQ(s->canonical("scale"), "0");
  // A key without a default has an empty canonical value, unlike a duration that is off, which
  // reads "0".
  EXPECT_EQ(s->canonical("start"), "");
  EXPECT_FALSE(s->file_read());
}

TEST(Settings, TheRuntimeReadsEachKeyByItsKind) {
  // The options mix bare flags, which take no value, with options whose value is the next
  // argument.
  auto s = load(FakeWorld{}, {"--mirror", "--scale", "1.5", "--alarm-colour", "#0000FF", "--remote", "lan",
                              "--remote-port", "9000", "--title", "期末考试", "--display", "HDMI-1"});
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_TRUE(s->flag("mirror"));
  EXPECT_FALSE(s->flag("flash"));
  EXPECT_DOUBLE_EQ(s->factor("scale"), 1.5);
  // "#0000FF" is blue, which stands in the high byte once red is moved to the low one.
  EXPECT_EQ(s->number("alarm_colour"), 0xFF0000);
  EXPECT_EQ(s->remote_reach(), Settings::Reach::Lan);
  EXPECT_EQ(s->remote_port(), 9000);
  EXPECT_EQ(s->text("title"), "期末考试");
  EXPECT_EQ(s->text("display"), "HDMI-1");
  // Nothing given: nothing read, of any kind.
  EXPECT_EQ(s->number("start"), 0);
  EXPECT_EQ(s->text("message"), "");
  // Defaults read as their kinds too.
  auto plain = load(FakeWorld{});
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->remote_reach(), Settings::Reach::Off);
  EXPECT_EQ(plain->remote_port(), 8765);
  // A scale of 0 is how the word "desktop" is stored, not a real factor.
  EXPECT_DOUBLE_EQ(plain->factor("scale"), 0);
}

TEST(Settings, FileThenVariablesThenOptionsEachOverrideTheOneBefore) {
  FakeWorld world;
  // An entry holds section, key, value and line. The three keys are given by one, two and three
  // sources: resume comes from the file alone, warn_at is overridden by its variable (2:00 is
  // 120000), and end_flash by its variable and then its option (30 is 30000).
  world.files[world.default_file] = {
      {"timer", "warn_at", "5:00", 2}, {"timer", "end_flash", "10", 3}, {"timer", "resume", "yes", 4}};
  // QHSY_TRACE is there to show that a variable with this prefix and an arbitrary value does not
  // make the load fail.
  world.variables = {{"QHSY_WARN_AT", "2:00"}, {"QHSY_END_FLASH", "20"}, {"QHSY_TRACE", "anything"}};
  auto s = load(world, {"--end-flash", "30"});
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->canonical("resume"), "1");
  // The source is kept with the value, and for a file it includes the line, so a user can find
  // what won.
  EXPECT_EQ(s->find("resume")->where, world.default_file + ", line 4");
  EXPECT_EQ(s->canonical("warn_at"), "120000");
  EXPECT_EQ(s->find("warn_at")->where, "QHSY_WARN_AT");
  EXPECT_EQ(s->canonical("end_flash"), "30000");
  EXPECT_EQ(s->find("end_flash")->where, "--end-flash");
  const std::string described = s->describe();
  // The listing shows the value as it was given, 2:00, and not the canonical 120000.
  EXPECT_NE(described.find("warn_at = 2:00  (QHSY_WARN_AT)"), std::string::npos) << described;
  EXPECT_NE(described.find("unlock_code = 241314  (default)"), std::string::npos) << described;
}

// One fault per row, each in a single source. The expected text must name the place, the value and
// the form that was expected.
TEST(Settings, EveryFaultIsRefusedNamingWhereAndWhat) {
  struct Case {
    std::vector<IniEntry> file;
    std::map<std::string, std::string> variables;
    std::vector<std::string> args;
    // Only a part of the message: for faults in a file the path stands before it.
    const char* message;
  };
  const std::string f = FakeWorld{}.default_file;
  // "start" is a real key but only as an option, so in a file it is refused as unknown. The last
  // row differs from an absent default file: a file that the user named must exist.
  const Case cases[] = {
      {{{"timer", "colour", "#FFFFFF", 3}}, {}, {}, ", line 3: unknown key 'colour'"},
      {{{"timer", "start", "5:00", 2}}, {}, {}, ", line 2: unknown key 'start'"},
      {{{"timer", "warn_at", "soon", 5}},
       {},
       {},
       ", line 5: bad value 'soon' for warn_at (expected a time before the end as M:SS, H:MM:SS or seconds, or off)"},
      {{{"display", "mirror", "yes", 1}}, {}, {}, ", line 1: 'mirror' is outside the [timer] section"},
      {{},
       {{"QHSY_UNLOCK_CODE", "123456"}},
       {},
       "QHSY_UNLOCK_CODE: bad value '123456' for unlock_code (expected six digits from 1 to 4)"},
      {{},
       {},
       {"--warn-colour", "red"},
       "--warn-colour: bad value 'red' for warn_colour (expected a colour as #RRGGBB)"},
      {{}, {}, {"--settings", "/nowhere.ini"}, "/nowhere.ini: no such settings file"},
  };
  for (const Case& c : cases) {
    FakeWorld world;
    // Rows without entries leave the file out altogether, so their fault cannot come from reading
    // it.
    if (!c.file.empty()) world.files[f] = c.file;
    world.variables = c.variables;
    auto s = load(world, c.args);
    ASSERT_FALSE(s.ok()) << c.message;
    EXPECT_NE(s.error().find(c.message), std::string::npos) << s.error();
  }
}

TEST(CommandLine, ActionsOptionsAndRefusals) {
  auto parse = [](std::vector<std::string> args) { return parse_command_line(args); };
  EXPECT_EQ(parse({"--version"})->action, CommandLine::Action::Version);
  EXPECT_EQ(parse({"--help"})->action, CommandLine::Action::Help);
  EXPECT_EQ(parse({"--print-settings", "--resume"})->action, CommandLine::Action::PrintSettings);
  // Shows both ways to give a value, after "=" and as the next argument, with a flag in between
  // that must not swallow what follows it.
  auto run = parse({"--warn-at=5:00", "--resume", "--settings", "room.ini", "--start", "0:45:00"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->settings_file, "room.ini");
  // Four options were given but three are kept: --settings goes to settings_file, since it says
  // where to read and is not a setting itself.
  ASSERT_EQ(run->options.size(), 3u);
  EXPECT_EQ(run->options[0].key, "warn_at");
  EXPECT_EQ(run->options[0].value, "5:00");
  // A bare flag is stored as the word "yes" and so passes through the same parser as a value from
  // the file.
  EXPECT_EQ(run->options[1].value, "yes");
  EXPECT_EQ(run->options[2].key, "start");

  // A plain word is refused like an unknown option, so a file can be given only through
  // --settings. --start and --until are each valid but exclude one another.
  const std::pair<std::vector<std::string>, const char*> refused[] = {
      {{"--bogus"}, "--bogus: unknown option"},      {{"timer.ini"}, "timer.ini: unknown option"},
      {{"--warn-at"}, "--warn-at: needs M:SS"},      {{"--settings"}, "--settings: needs a FILE"},
      {{"--resume=no"}, "--resume: takes no value"}, {{"--start", "1:00", "--until", "12:00"}, "--start and --until"},
  };
  for (const auto& [args, message] : refused) {
    auto r = parse(args);
    ASSERT_FALSE(r.ok()) << message;
    EXPECT_NE(r.error().find(message), std::string::npos) << r.error();
  }
  EXPECT_NE(usage_text().find("--until HH:MM[:SS]"), std::string::npos);
  // The version's one home is the project's; the runtime's text is made from it.
  EXPECT_EQ(version_text(), "QHSY-TimeOut " QHSY_PROJECT_VERSION ".0\n");
}

// The real reader on real files: lines counted, faults of form refused.
class SettingsFile : public ::testing::Test {
 protected:
  // The test's name is part of the directory, so tests running side by side do not overwrite each
  // other's file.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qhsy-settings-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Each call replaces the same file, so it must be loaded before the next write. The stream is a
  // temporary and is closed at the end of its statement, which puts the content on disk before the
  // path is returned.
  std::string write(const std::string& content) {
    const std::string path = (dir_ / "settings.ini").string();
    std::ofstream(path) << content;
    return path;
  }
  bytes::Expected<Settings, std::string> load_file(const std::string& path) {
    // Uses the real file reader but hides all variables; otherwise a QHSY_ variable set on the
    // machine would override what a test wrote.
    SettingsEnvironment env = platform_settings_environment();
    env.variable = [](const std::string&) { return std::optional<std::string>(); };
    auto command_line = parse_command_line(std::vector<std::string>{"--settings", path});
    return load_settings(*command_line, env);
  }
  std::filesystem::path dir_;
};

TEST_F(SettingsFile, EntriesCarryTheirLinesAndCommentsAreSkipped) {
  auto s = load_file(write("; a room's timer\n[timer]\n\nwarn_at = 5:00 ; inline note\nunlock_code=123412\n"));
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->canonical("warn_at"), "300000");
  EXPECT_TRUE(s->find("warn_at")->where.ends_with(", line 4"));
  EXPECT_TRUE(s->find("unlock_code")->where.ends_with(", line 5"));

  auto bad = load_file(write("[timer]\nwarn_at = 5:00\nthis is not a setting\n"));
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("line 3: not a [section] or a key = value line"), std::string::npos) << bad.error();

  // A directory exists but cannot be read as a file, which must be refused rather than taken for
  // empty settings. The wording is left open.
  auto unreadable = load_file(dir_.string());
  ASSERT_FALSE(unreadable.ok());
}

TEST_F(SettingsFile, TheTemplateReadsAsTheDefaultsAndUncommentedStillDoes) {
  const std::string tmpl = settings_file_template();
  auto as_written = load_file(write(tmpl));
  ASSERT_TRUE(as_written.ok()) << as_written.error();
  // The source of a value from the file includes its line, so no "line" in the listing means that
  // nothing was taken from the file.
  EXPECT_FALSE(as_written->describe().find("line") != std::string::npos) << "every key is commented out";

  std::string uncommented;
  for (size_t at = 0; at < tmpl.size();) {
    size_t end = tmpl.find('\n', at);
    std::string line = tmpl.substr(at, end - at);
    // In the template ";key" is a setting that is commented out and "; text" is prose, told apart
    // by the space. Only the first kind loses its semicolon, and the size is checked before the
    // second character is read.
    if (line.size() > 1 && line[0] == ';' && line[1] != ' ') line.erase(0, 1);
    uncommented += line + "\n";
    at = end + 1;
  }
  auto all_set = load_file(write(uncommented));
  ASSERT_TRUE(all_set.ok()) << all_set.error() << "\n" << uncommented;
  // A Settings made without loading anything holds the defaults and serves as the yardstick.
  const Settings defaults;
  for (const settings::KeyRule& rule : settings::keys()) {
    if (!rule.in_file) continue;
    // The origin is checked besides the value: a key missing from the template would have the
    // default anyway and pass the comparison below.
    EXPECT_EQ(all_set->find(rule.key)->origin, SettingOrigin::File) << rule.key;
    EXPECT_EQ(all_set->canonical(rule.key), defaults.canonical(rule.key)) << rule.key;
  }
}

// The example shipped in the packages is the template, word for word.
TEST(SettingsTemplate, TheShippedExampleIsTheTemplate) {
  // A file that cannot be opened gives an empty text, which fails the comparison just as a
  // differing one does.
  std::ifstream in(QHSY_SETTINGS_EXAMPLE);
  const std::string shipped{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(shipped, settings_file_template()) << "write the template to " << QHSY_SETTINGS_EXAMPLE;
}

// The menu's own rows: the settings file is made from the template when it is
// missing, kept when it is there, and handed to the system; About tells the
// version and the file.
TEST_F(SettingsFile, MenuRowsOpenTheSettingsFileAndTellAboutIt) {
  HeadlessBackend backend;
  // The directory "new" does not exist yet, so the menu row used at the end has to create it along
  // with the file.
  const std::string file = (dir_ / "new" / "settings.ini").string();
  auto command_line = parse_command_line(std::vector<std::string>{"--settings", write("[timer]\n")});
  auto settings = load_settings(*command_line, SettingsEnvironment{});
  ASSERT_TRUE(settings.ok());
  // The room's rows come first; the last two are the file and About.
  auto all_rows = program_menu(backend, *settings);
  // Guards the step back from end(), which needs at least two rows. rows[0] is then the settings
  // file and rows[1] About.
  ASSERT_GE(all_rows.size(), 2u);
  std::vector<MenuEntry> rows(all_rows.end() - 2, all_rows.end());

  rows[1].action();
  ASSERT_EQ(backend.messages().size(), 1u);
  EXPECT_NE(backend.messages()[0].message.find("QHSY-TimeOut " + std::string(kProductVersion)), std::string::npos);
  EXPECT_NE(backend.messages()[0].message.find(settings->file()), std::string::npos);

  // Written after loading, with a content that is not the template's, so overwriting the file
  // would show.
  std::ofstream(settings->file()) << "; kept\n";
  rows[0].action();
  EXPECT_EQ(backend.opened_paths(), std::vector<std::string>{settings->file()});
  std::ifstream kept(settings->file());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "; kept\n");

  // Second case: the settings file is missing. Loading succeeds on the defaults and still
  // remembers the path for the menu.
  FakeWorld world;
  world.default_file = file;
  auto fresh = load(world);
  ASSERT_TRUE(fresh.ok());
  // Counting from the back, index 1 is the row before About: the settings file.
  program_menu(backend, *fresh).rbegin()[1].action();
  std::ifstream made(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(made), {}), settings_file_template());
  // The new file is handed to the system as well, not only created.
  EXPECT_EQ(backend.opened_paths().back(), file);
}

}  // namespace
}  // namespace runtime
