/*
 * Checks that a per-user directory is handed out only while it is a real directory, owned by the
 * user and closed to others, and that anything else yields an unusable path. Each fixture test
 * starts from an empty base; the last test covers how the base is chosen from the environment.
 */
#include "user_font_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace runtime::sdl {
namespace {

namespace fs = std::filesystem;

class UserFontDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart.
    base = fs::path(::testing::TempDir()) / ("font_dir_test_" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    own = (base / ("qhsy-fonts-" + std::to_string(getuid()))).string();
  }
  void TearDown() override { fs::remove_all(base); }

  fs::path base;
  std::string own;
};

TEST_F(UserFontDirectory, IsCreatedClosedToOthersAndReused) {
  EXPECT_EQ(user_font_directory(base.string() + "/"), own + "/");
  struct stat st {};
  ASSERT_EQ(lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(user_font_directory(base.string()), own + "/");
}

TEST_F(UserFontDirectory, RefusesWhatOthersCouldHavePlanted) {
  // /dev/null is not a directory, so nothing can be created beneath this path.
  const std::string unusable = "/dev/null/";
  fs::create_directory(base / "elsewhere");
  fs::create_directory_symlink(base / "elsewhere", own);
  EXPECT_EQ(user_font_directory(base.string()), unusable);
  fs::remove(own);

  fs::create_directory(own);
  // Set explicitly, because the umask trims the mode that create_directory asks for.
  chmod(own.c_str(), 0777);
  EXPECT_EQ(user_font_directory(base.string()), unusable);
  chmod(own.c_str(), 0700);

  // Giving a directory away takes root, so other users skip this case.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
    EXPECT_EQ(user_font_directory(base.string()), unusable);
    ASSERT_EQ(chown(own.c_str(), 0, 0), 0);
  }
  fs::remove(own);
  { std::ofstream(own) << "x"; }
  EXPECT_EQ(user_font_directory(base.string()), unusable);
  EXPECT_EQ(user_font_directory((base / "missing").string()), unusable);
}

TEST(UserBaseDirectory, PrefersTheRuntimeDirectoryThenTmpdir) {
  const char* saved_xdg = std::getenv("XDG_RUNTIME_DIR");
  const char* saved_tmp = std::getenv("TMPDIR");
  // Copied at once, since setenv may invalidate the pointers getenv returned.
  const std::string xdg = saved_xdg ? saved_xdg : "", tmp = saved_tmp ? saved_tmp : "";
  setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(user_base_directory(), "/run/user/7");
  setenv("XDG_RUNTIME_DIR", "", 1);
  EXPECT_EQ(user_base_directory(), "/var/tmp");
  unsetenv("TMPDIR");
  EXPECT_EQ(user_base_directory(), "/tmp");
  // A variable that was unset is unset again, not left empty.
  saved_xdg ? setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");
  saved_tmp ? setenv("TMPDIR", tmp.c_str(), 1) : unsetenv("TMPDIR");
}

}  // namespace
}  // namespace runtime::sdl
