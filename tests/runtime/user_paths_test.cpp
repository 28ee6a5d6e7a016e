// Where a user's files go: one rule for HOME and the XDG variables (only
// absolute paths count), and directories made for the user alone.
#include "user_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace runtime::files {
namespace {

namespace fs = std::filesystem;

// Variables set for a scope, then as they were.
class Environment {
 public:
  void set(const char* name, const char* value) {
    // Only the first change of a name is recorded, so a second set in the same scope still
    // restores the value from before it. The value is copied because setenv may invalidate what
    // getenv returned.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    // Null unsets the variable, while "" sets it to an empty value: the cases below need both.
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }

 private:
  // nullopt marks a variable that was unset, as distinct from one that was empty.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(UserPaths, OnlyAbsoluteHomesAndXdgDirectoriesCount) {
  struct Case {
    const char* home;
    const char* xdg;
    std::string directory;
  };
  const Case cases[] = {
      {"/home/ann", nullptr, "/home/ann/.local/state"},
      {"/home/ann", "", "/home/ann/.local/state"},
      {"/home/ann", "/var/state", "/var/state"},
      {"/home/ann", "relative/state", "/home/ann/.local/state"},
      {"relative", nullptr, ""},
      {"", nullptr, ""},
      {nullptr, "/var/state", "/var/state"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so one case's variables are put back before the next sets its own.
    Environment env;
    env.set("HOME", c.home);
    env.set("XDG_STATE_HOME", c.xdg);
    EXPECT_EQ(xdg_directory("XDG_STATE_HOME", ".local/state"), c.directory)
        << "HOME=" << (c.home ? c.home : "(unset)") << " XDG_STATE_HOME=" << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST(UserPaths, PrivateDirectoriesAreMadeClosedAndOthersRefused) {
  // The process ID keeps test runs going on at once out of each other's directories.
  const fs::path base = fs::path(::testing::TempDir()) / ("user_paths_test_" + std::to_string(getpid()));
  fs::remove_all(base);
  const fs::path deep = base / "a" / "b";
  EXPECT_EQ(make_private_directory(deep.string()), std::nullopt);
  struct stat st {};
  // The parent made on the way must be as closed as the directory asked for.
  for (const fs::path& made : {base / "a", deep}) {
    ASSERT_EQ(lstat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
  EXPECT_EQ(make_private_directory(deep.string()), std::nullopt) << "made once, used again";

  // The link's target still has mode 0700 here, so the refusal can only come from the link itself.
  fs::create_directory_symlink(deep, base / "link");
  EXPECT_EQ(check_private_directory((base / "link").string()), "not a directory");
  chmod(deep.c_str(), 0777);
  EXPECT_EQ(check_private_directory(deep.string()), "writable by others");
  EXPECT_EQ(make_private_directory("relative/dir"), "not an absolute path");
  fs::remove_all(base);
}

}  // namespace
}  // namespace runtime::files
