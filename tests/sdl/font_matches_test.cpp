/*
 * Checks that a font choice written to a file by one FontMatches is found by another, and is
 * dropped when something it rests on changes. The fixture gives each test its own directory with
 * two stand-alone files as fonts. Each lookup or store through the helpers uses a new FontMatches,
 * so the memo file is the one thing they share.
 */
#include "font_matches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace runtime::surface {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the bytes can be read back as soon
// as this returns.
void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

class FontMatchesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("font_matches_" + std::to_string(::getpid()));
    // Clearing first matters because one test calls SetUp again for each case and must not find
    // the last case's memo.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    memo_ = (dir_ / "font-matches").string();
    chosen_ = (dir_ / "system.ttf").string();
    app_ = (dir_ / "app.ttf").string();
    write(chosen_, "a system face");
    write(app_, "an application face");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // What a later start finds, reading the file afresh.
  std::optional<FontMatch> later(const std::string& family, int32_t weight) {
    FontMatches fresh;
    fresh.set_path(memo_);
    return fresh.find(family, weight, {app_});
  }
  void remember(const std::string& family, int32_t weight, const std::string& file) {
    FontMatches m;
    m.set_path(memo_);
    // The stored weight 200 differs from the weights asked for, so a lookup that echoed the
    // request would be noticed.
    m.remember(family, weight, {app_}, FontMatch{file, 1, 200, true});
  }

  fs::path dir_;
  std::string memo_, chosen_, app_;
};

TEST_F(FontMatchesTest, AChoiceIsFoundByALaterStartWhileNothingItDependsOnChanged) {
  remember("Sans", 700, chosen_);
  remember("LCD", 400, app_);
  const auto sans = later("Sans", 700);
  ASSERT_TRUE(sans);
  EXPECT_EQ(sans->file, chosen_);
  EXPECT_EQ(sans->index, 1);
  EXPECT_EQ(sans->weight, 200);
  EXPECT_TRUE(sans->embolden);
  // Family and weight both belong to the key: changing either one alone finds nothing.
  EXPECT_FALSE(later("Sans", 400));
  EXPECT_FALSE(later("Serif", 700));
  // An application font file is written anew at each start: its contents count, not its time.
  write(app_, "an application face");
  EXPECT_TRUE(later("LCD", 400));
}

TEST_F(FontMatchesTest, AChangeToWhatAChoiceDependsOnForgetsIt) {
  struct Case {
    const char* what;
    void (*change)(const std::string& chosen, const std::string& app, const std::string& memo);
  };
  const Case cases[] = {
      {"the chosen file",
       [](const std::string& chosen, const std::string&, const std::string&) { write(chosen, "another system face"); }},
      {"an application font's contents",
       [](const std::string&, const std::string& app, const std::string&) { write(app, "another application face"); }},
      {"the locale",
       [](const std::string&, const std::string&, const std::string&) { setenv("LC_ALL", "qhsy-test-locale", 1); }},
      {"a damaged file",
       [](const std::string&, const std::string&, const std::string& memo) { write(memo, std::string(200, '\t')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const char* before = std::getenv("LC_ALL");
    // The value is copied because setenv may invalidate the pointer from getenv; afterwards the
    // pointer only tells whether the variable was set.
    const std::string saved = before ? before : "";
    remember("Sans", 700, chosen_);
    // A failure here leaves the test before the case's change, so LC_ALL is still untouched.
    ASSERT_TRUE(later("Sans", 700));
    c.change(chosen_, app_, memo_);
    EXPECT_FALSE(later("Sans", 700));
    // Chosen again, it is remembered again.
    remember("Sans", 700, chosen_);
    EXPECT_TRUE(later("Sans", 700));
    if (before)
      setenv("LC_ALL", saved.c_str(), 1);
    else
      unsetenv("LC_ALL");
  }
}

TEST_F(FontMatchesTest, FontFilesAreKnownByTheirContents) {
  FontMatches m;
  EXPECT_FALSE(m.known_font_file(app_));  // no path: remembers nothing
  m.set_path(memo_);
  EXPECT_FALSE(m.known_font_file(app_));
  m.remember_font_file(app_);
  FontMatches fresh;
  fresh.set_path(memo_);
  EXPECT_TRUE(fresh.known_font_file(app_));
  write(app_, "another application face");
  // The same object answered true just before, so the contents must be looked at again on each
  // call.
  EXPECT_FALSE(fresh.known_font_file(app_));
  EXPECT_FALSE(fresh.known_font_file((dir_ / "missing.ttf").string()));
}

}  // namespace
}  // namespace runtime::surface
