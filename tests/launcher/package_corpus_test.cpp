// The fuzzer's seed files replayed in the ordinary build: every one must be
// read to a result without a crash (the sanitizer build checks the reads),
// and the ones named valid-* must be accepted.
#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/package.h"
#include "package_fixture.h"

namespace launcher {
namespace {

TEST(PackageCorpus, EverySeedIsReadCleanly) {
  const std::filesystem::path corpus = QHSY_PACKAGE_CORPUS;
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  size_t seeds = 0;
  for (const auto& item : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(item.path().filename().string());
    auto file = testing::read_bytes(item.path());
    const auto package = read_package(file);
    if (item.path().filename().string().starts_with("valid-")) {
      EXPECT_TRUE(package.ok());
    }
    ++seeds;
  }
  EXPECT_GT(seeds, 0u);
}

}  // namespace
}  // namespace launcher
