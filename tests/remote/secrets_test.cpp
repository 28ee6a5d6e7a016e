// The remote secrets: unguessable, kept for the user alone, refused when
// anyone else could have read or planted them, and compared without telling
// a guesser how much of a guess was right.
#include "secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace runtime::remote {
namespace {

namespace fs = std::filesystem;

// Exercises making, storing, reloading, renewing and comparing the two secrets. The fixture's
// tests work on a real folder that does not exist when they start: they let load_or_create_secrets
// or renew_secrets build it, or first plant a bad state by hand, then judge the returned value or
// error together with what lies on disk. The plain tests need no folder and look only at the texts
// returned by new_secrets and the verdicts of same_secret.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// A folder of its own under the test's temporary directory, gone afterwards.
class SecretsFolder : public ::testing::Test {
 protected:
  // The process id keeps test processes running side by side apart. Nothing is created here: the
  // tests rely on a missing folder, both to see it made and because create_directories returns
  // true only when it made something.
  void SetUp() override {
    base_ = fs::path(::testing::TempDir()) / ("secrets_test_" + std::to_string(getpid()));
    fs::remove_all(base_);
  }
  void TearDown() override { fs::remove_all(base_); }

  // Two levels below base_, so a first call has to create the parent folder as well.
  std::string dir() const { return (base_ / "state" / "qhsy").string(); }
  std::string file() const { return dir() + "/remote-secrets"; }

  // A file that cannot be opened reads as "", the same as an empty one.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The temporary stream closes at the end of its statement, so the text is on disk before the
  // mode changes. The explicit chmod gives the exact mode whatever the umask is.
  static void write(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  // Uses lstat, so a link would show its own mode and not its target's. The mask keeps the setuid,
  // setgid and sticky bits too, so a stray one makes the comparison with 0600 or 0700 fail.
  static mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  static std::string kept_text(const Secrets& secrets) {
    return "control=" + secrets.control + "\nview=" + secrets.view + "\n";
  }

  fs::path base_;
};

TEST(Secrets, NewOnesAreUrlSafeAndNeverRepeat) {
  std::set<std::string> seen;
  std::set<char> used;
  for (int i = 0; i < 64; ++i) {
    const Secrets secrets = new_secrets();
    for (const std::string& secret : {secrets.control, secrets.view}) {
      ASSERT_EQ(secret.size(), 24u) << secret;
      ASSERT_EQ(secret.find_first_not_of(kAlphabet), std::string::npos) << secret;
      // One set holds both kinds, so a control secret equal to a view secret of any round fails as
      // well.
      EXPECT_TRUE(seen.insert(secret).second) << "repeated: " << secret;
      used.insert(secret.begin(), secret.end());
    }
  }
  // 3072 random characters miss one of 64 with a chance near 1e-20: a
  // missing one means the bits are not spread over the whole alphabet.
  EXPECT_EQ(used.size(), kAlphabet.size());
}

TEST_F(SecretsFolder, MadeOnceForTheUserAloneThenKept) {
  const auto made = load_or_create_secrets(dir());
  ASSERT_TRUE(made) << made.error();
  EXPECT_NE(made->control, made->view);
  EXPECT_EQ(mode_of(dir()), 0700u);
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(read(file()), kept_text(*made));

  const auto again = load_or_create_secrets(dir());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->control, made->control);
  EXPECT_EQ(again->view, made->view);
}

TEST_F(SecretsFolder, RenewedOnesReplaceTheKeptOnes) {
  const auto old = load_or_create_secrets(dir());
  ASSERT_TRUE(old) << old.error();
  const auto renewed = renew_secrets(dir());
  ASSERT_TRUE(renewed) << renewed.error();
  EXPECT_NE(renewed->control, old->control);
  EXPECT_NE(renewed->view, old->view);

  const auto loaded = load_or_create_secrets(dir());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->control, renewed->control);
  EXPECT_EQ(loaded->view, renewed->view);
  EXPECT_EQ(mode_of(file()), 0600u);
  // The secrets file must be the only entry; anything left over from replacing it would make the
  // count 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1) << "a temporary file is left";
}

TEST_F(SecretsFolder, RenewingMendsAFileThatWasRefused) {
  ASSERT_TRUE(fs::create_directories(dir()));
  // Wrong in two ways, too open and malformed, so renewing may depend on neither the old text nor
  // the old mode.
  write(file(), "control=short\n", 0644);
  const auto renewed = renew_secrets(dir());
  ASSERT_TRUE(renewed) << renewed.error();
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(read(file()), kept_text(*renewed));
}

TEST_F(SecretsFolder, FilesOthersCouldReadOrThatAreMalformedAreRefusedAndLeftAlone) {
  const std::string control = "AAAAAAAAAAAAAAAAAAAAAAAA", view = "bbbbbbbbbbbbbbbbbbbbbbb-";
  const std::string good = "control=" + control + "\nview=" + view + "\n";
  struct Case {
    std::string text;
    mode_t mode;
    std::string why;
  };
  // The first three keep a valid text and vary the mode: 0640 opens it to the group alone, 0602
  // only lets others write. The rest keep 0600 and spoil the text: one character short or long, a
  // '+' or '=' that keeps the length but is outside the alphabet, a repeated or unknown key, a
  // stray line, or 2000 empty lines after a valid text.
  const Case cases[] = {
      {good, 0644, "open to other users"},
      {good, 0640, "open to other users"},
      {good, 0602, "open to other users"},
      {"", 0600, "is malformed"},
      {"control=" + control + "\n", 0600, "is malformed"},
      {"view=" + view + "\n", 0600, "is malformed"},
      {"control=" + control + "\nview=" + view.substr(1) + "\n", 0600, "is malformed"},
      {"control=" + control + "A\nview=" + view + "\n", 0600, "is malformed"},
      {"control=" + control.substr(1) + "+\nview=" + view + "\n", 0600, "is malformed"},
      {"control=" + control.substr(1) + "=\nview=" + view + "\n", 0600, "is malformed"},
      {good + "control=" + control + "\n", 0600, "is malformed"},
      {good + "extra=" + control + "\n", 0600, "is malformed"},
      {good + "stray line\n", 0600, "is malformed"},
      {good + std::string(2000, '\n'), 0600, "is malformed"},
  };
  for (const Case& c : cases) {
    // Without a fresh start the second case would find the folder there, and create_directories
    // would return false.
    fs::remove_all(base_);
    ASSERT_TRUE(fs::create_directories(dir()));
    write(file(), c.text, c.mode);
    const auto loaded = load_or_create_secrets(dir());
    ASSERT_FALSE(loaded) << c.text;
    EXPECT_NE(loaded.error().find(file()), std::string::npos) << loaded.error();
    EXPECT_NE(loaded.error().find(c.why), std::string::npos) << loaded.error();
    // Half a secret is searched for, so an error quoting a shortened or cut secret is caught too.
    EXPECT_EQ(loaded.error().find(control.substr(0, 12)), std::string::npos) << "the error shows a secret";
    EXPECT_EQ(loaded.error().find(view.substr(0, 12)), std::string::npos) << "the error shows a secret";
    EXPECT_EQ(read(file()), c.text) << "a refused file was changed";
  }
}

TEST_F(SecretsFolder, LinksAndFoldersInPlaceOfTheFileAreRefused) {
  ASSERT_TRUE(fs::create_directories(dir()));
  const std::string elsewhere = (base_ / "elsewhere").string();
  // The target is valid and private, which leaves the link itself as the only ground for refusal.
  write(elsewhere, kept_text(new_secrets()), 0600);
  fs::create_symlink(elsewhere, file());
  const auto through_link = load_or_create_secrets(dir());
  ASSERT_FALSE(through_link);
  EXPECT_NE(through_link.error().find(file()), std::string::npos) << through_link.error();

  fs::remove(file());
  fs::create_directory(file());
  const auto folder = load_or_create_secrets(dir());
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().find(file()), std::string::npos) << folder.error();
}

TEST_F(SecretsFolder, FoldersThatCannotBeKeptPrivateAreRefused) {
  const auto nowhere = load_or_create_secrets("");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), "no per-user state folder for the remote secrets");
  EXPECT_FALSE(renew_secrets(""));

  ASSERT_TRUE(fs::create_directories(dir()));
  ASSERT_EQ(chmod(dir().c_str(), 0777), 0);
  // Both calls run while the list is built, before the first check, so the check after the loop
  // covers loading and renewing together.
  for (const auto& result : {load_or_create_secrets(dir()), renew_secrets(dir())}) {
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(dir()), std::string::npos) << result.error();
  }
  EXPECT_FALSE(fs::exists(file())) << "a secret was written where others may reach it";
}

TEST(Secrets, SameSecretComparesWholeTexts) {
  const std::string kept = "AbCdEfGhIjKlMnOpQrStUv-_";
  struct Case {
    std::string given;
    std::string kept;
    bool same;
  };
  // The wrong guesses differ in the last character, in the first, or only in length, which catches
  // a comparison that stops at the shorter text or wraps around. Two empty texts do not match
  // either: an unset secret admits nobody.
  const Case cases[] = {
      {kept, kept, true},
      {"AbCdEfGhIjKlMnOpQrStUv-A", kept, false},
      {"bbCdEfGhIjKlMnOpQrStUv-_", kept, false},
      {kept.substr(0, 23), kept, false},
      {kept + "A", kept, false},
      {kept + kept, kept, false},
      {"", kept, false},
      {kept, "", false},
      {"", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(same_secret(c.given, c.kept), c.same) << "given '" << c.given << "', kept '" << c.kept << "'";
}

}  // namespace
}  // namespace runtime::remote
