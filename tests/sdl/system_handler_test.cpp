// Opening a file with the desktop's handler: the path reaches xdg-open as one
// argument, whatever it holds, in the environment the program was given; a
// stand-in xdg-open on PATH records both.
#include "system_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_environment.h"

namespace runtime::sdl {
namespace {

namespace fs = std::filesystem;

class SystemHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qhsy-handler-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "xdg-open") << "#!/bin/sh\n"
                                        "out=\"$(dirname \"$0\")/args\"\n"
                                        "env >\"$(dirname \"$0\")/env\"\n"
                                        "printf '%s\\n' \"$#\" \"$@\" >\"$out.part\" && mv \"$out.part\" \"$out\"\n";
    fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  // What the stand-in was given, once it has run (a hung handler fails here).
  std::string arguments() {
    for (int i = 0; i < 1000 && !fs::exists(dir_ / "args"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(dir_ / "args");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  std::string old_path_;
};

TEST_F(SystemHandler, ThePathIsOneArgumentAndNoShellReadsIt) {
  const std::string path = "/tmp/a b; touch pwned $(id) `id` 'q\".ini";
  ASSERT_TRUE(open_with_system_handler(path));
  EXPECT_EQ(arguments(), "1\n" + path + "\n");
  EXPECT_FALSE(fs::exists("pwned"));
}

// What the program sets for its own libraries stays in its own process; the
// user's own setting of the same kind reaches the handler.
TEST_F(SystemHandler, TheHandlerGetsTheEnvironmentTheProgramWasGiven) {
  setenv("QHSY_TEST_USERS_OWN", "kept", 1);
  set_own_variable("QHSY_TEST_USERS_OWN", "ours");
  set_own_variable("QHSY_TEST_PROGRAMS_OWN", "/cache/of/ours");
  EXPECT_STREQ(std::getenv("QHSY_TEST_USERS_OWN"), "kept");
  EXPECT_STREQ(std::getenv("QHSY_TEST_PROGRAMS_OWN"), "/cache/of/ours");
  ASSERT_TRUE(open_with_system_handler("/tmp/settings.ini"));
  arguments();
  std::ifstream in(dir_ / "env");
  std::stringstream s;
  s << in.rdbuf();
  const std::string env = "\n" + s.str();
  EXPECT_NE(env.find("\nQHSY_TEST_USERS_OWN=kept\n"), std::string::npos);
  EXPECT_NE(env.find("\nPATH=" + dir_.string() + ":"), std::string::npos);
  EXPECT_EQ(env.find("QHSY_TEST_PROGRAMS_OWN"), std::string::npos);
  unsetenv("QHSY_TEST_USERS_OWN");
  unsetenv("QHSY_TEST_PROGRAMS_OWN");
}

TEST_F(SystemHandler, OnlyAbsolutePathsAreOpened) {
  for (const std::string& path :
       {std::string(), std::string("settings.ini"), std::string("-h"), std::string("--help"), std::string("/a\0b", 4)})
    EXPECT_FALSE(open_with_system_handler(path)) << path;
  EXPECT_FALSE(fs::exists(dir_ / "args"));
}

}  // namespace
}  // namespace runtime::sdl
