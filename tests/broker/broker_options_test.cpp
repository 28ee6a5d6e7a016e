// How a room joins the broker from its settings: the address and TLS, the
// room's name from the host name, and a password file that only its owner
// may read, refused by name otherwise and never quoted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "broker_options.h"

namespace runtime::broker {
namespace {

// Takes the arguments through the same steps as a real start: parsed command line, loaded
// settings, then broker options. Failures of the first two steps are reported here, so the result
// a test receives is the verdict of broker_options() alone. The default host gives the room name
// pc-101 to tests that set none.
bytes::Expected<BrokerOptions, std::string> options_of(std::vector<std::string> args,
                                                       const std::string& host = "pc-101.school.lan") {
  auto command_line = parse_command_line(args);
  EXPECT_TRUE(command_line) << command_line.error();
  SettingsEnvironment nothing;
  // Each variable is answered as unset, so the environment of the machine running the tests cannot
  // change the settings.
  nothing.variable = [](const std::string&) { return std::nullopt; };
  auto settings = load_settings(*command_line, nothing);
  EXPECT_TRUE(settings) << settings.error();
  return broker_options(*settings, host);
}

TEST(BrokerOptions, TheAddressTlsAndTopics) {
  struct Case {
    const char* url;
    const char* host;
    uint16_t port;
    bool tls;
  };
  // Without a port the scheme decides: 1883 for mqtt, 8883 for mqtts. A port in the address wins
  // over both, as 9883 does. The brackets around an IPv6 address separate it from the port and are
  // dropped from the host.
  const Case cases[] = {
      {"mqtt://broker.school.lan", "broker.school.lan", 1883, false},
      {"mqtts://broker.school.lan", "broker.school.lan", 8883, true},
      {"mqtts://10.0.0.5:9883", "10.0.0.5", 9883, true},
      {"mqtt://[fd00::5]", "fd00::5", 1883, false},
      {"mqtts://[fd00::5]:8884", "fd00::5", 8884, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto o = options_of({"--broker", c.url});
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->host, c.host);
    EXPECT_EQ(o->port, c.port);
    EXPECT_EQ(o->tls, c.tls);
    EXPECT_EQ(o->url, c.url);
    EXPECT_EQ(o->prefix, "qhsy-timeout");
    EXPECT_EQ(o->room, "pc-101");
  }
  // A room given by name replaces the one taken from the host name, and may hold non-ASCII
  // characters. The topic prefix may have several levels.
  auto named = options_of({"--broker", "mqtt://b", "--room", "实验楼-203", "--broker-topic", "district/school-7"});
  ASSERT_TRUE(named);
  EXPECT_EQ(named->room, "实验楼-203");
  EXPECT_EQ(named->prefix, "district/school-7");
}

// Having no broker is a valid configuration: the settings load without error, and broker_wanted()
// is what tells that there is nothing to join.
TEST(BrokerOptions, NothingSetJoinsNothing) {
  auto command_line = parse_command_line({});
  SettingsEnvironment nothing;
  nothing.variable = [](const std::string&) { return std::nullopt; };
  auto settings = load_settings(*command_line, nothing);
  ASSERT_TRUE(settings);
  EXPECT_FALSE(broker_wanted(*settings));
}

// The name is the part before the first dot, with its case kept. The space and the plus in "PC
// 7+x" each become a hyphen, and 80 characters are cut to 64. An empty host name leaves nothing to
// use, so the error asks for the room to be set.
TEST(BrokerOptions, TheHostNameNamesTheRoom) {
  EXPECT_EQ(room_from_host_name("pc-101.school.lan"), "pc-101");
  EXPECT_EQ(room_from_host_name("PC 7+x"), "PC-7-x");
  EXPECT_EQ(room_from_host_name(std::string(80, 'a')), std::string(64, 'a'));
  auto none = options_of({"--broker", "mqtt://b"}, "");
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("set room"), std::string::npos);
}

class PasswordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() / ("broker-options-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& text, mode_t mode) {
    const std::string path = (dir_ / "password").string();
    // The temporary stream closes at the end of this statement, so the text is written before the
    // mode changes. The mode is set separately because the umask takes part in the mode of a newly
    // created file. A later call in the same test overwrites the same file.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(PasswordFile, TheFirstLineOfAPrivateFile) {
  auto o = options_of({"--broker", "mqtt://b", "--broker-user", "101", "--broker-password-file",
                       write("s3cret-pass\nsecond line\n", 0600)});
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->user, "101");
  EXPECT_EQ(o->password, "s3cret-pass");
}

TEST_F(PasswordFile, RefusedByNameAndNeverQuoted) {
  const std::string secret = "s3cret-pass";
  struct Case {
    const char* what;
    std::string text;
    mode_t mode;
    const char* reason_part;
  };
  // The last case has a correct mode, so it gets past the permission check and is refused for its
  // content, although the password stands on the second line.
  const Case cases[] = {
      {"others may read it", secret, 0644, "chmod 600"},
      {"the group may read it", secret, 0640, "chmod 600"},
      {"an empty first line", "\n" + secret, 0600, "holds no password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write(c.text, c.mode);
    auto o = options_of({"--broker", "mqtt://b", "--broker-user", "101", "--broker-password-file", path});
    ASSERT_FALSE(o);
    // The message has to name the file and the reason, so that the user can repair it, but must
    // not contain the password, since errors may end up in logs.
    EXPECT_NE(o.error().find(path), std::string::npos) << o.error();
    EXPECT_NE(o.error().find(c.reason_part), std::string::npos) << o.error();
    EXPECT_EQ(o.error().find(secret), std::string::npos);
  }
  auto missing = options_of(
      {"--broker", "mqtt://b", "--broker-user", "101", "--broker-password-file", (dir_ / "nowhere").string()});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("does not exist"), std::string::npos);
  // This file is acceptable in itself, so the refusal can only come from the missing user.
  auto no_user = options_of({"--broker", "mqtt://b", "--broker-password-file", write(secret, 0600)});
  ASSERT_FALSE(no_user);
  EXPECT_NE(no_user.error().find("without broker_user"), std::string::npos);
}

}  // namespace
}  // namespace runtime::broker
