// The fuzz seeds run as ordinary tests: each is a valid input that must read
// and write back unchanged, and every single-byte change of it must keep the
// fuzz properties.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "image_properties.h"

namespace image {
namespace {

std::vector<std::vector<uint8_t>> corpus(const char* target) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(QHSY_FUZZ_CORPUS) / target)) {
    std::ifstream in(entry.path(), std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

template <typename Read, typename Holds>
void replay(const char* target, Read read, Holds holds) {
  const auto seeds = corpus(target);
  ASSERT_FALSE(seeds.empty()) << target;
  for (const auto& seed : seeds) {
    ASSERT_TRUE(read(seed).ok()) << target;
    EXPECT_TRUE(holds(seed));
    for (size_t at = 0; at < seed.size(); ++at) {
      auto changed = seed;
      changed[at] ^= 0x5A;
      EXPECT_TRUE(holds(changed)) << target << " with byte " << at << " changed";
    }
  }
}

TEST(CorpusReplay, ImageSeeds) {
  replay(
      "image_fuzz", [](std::span<const uint8_t> b) { return read_program_image(b); }, properties::image_round_trips);
}

TEST(CorpusReplay, UnitTableSeeds) {
  replay(
      "unit_table_fuzz", [](std::span<const uint8_t> b) { return read_unit_table(b); },
      properties::unit_table_round_trips);
}

}  // namespace
}  // namespace image
