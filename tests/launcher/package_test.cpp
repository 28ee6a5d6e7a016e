// The package format on its own: scramble, writer/reader round trip, names,
// and prefixes of valid inputs.
#include <gtest/gtest.h>

#include "launcher/package.h"
#include "package_fixture.h"

namespace launcher {
namespace {

using testing::bytes_of;
using testing::ExecutableBuilder;

// Feeds the package writer, reader and name helpers with bytes built in memory and compares what
// comes back. Inputs come from write_package, write_table or ExecutableBuilder, whose default is
// valid, so a failing read can be blamed on the cut or changed field. The scramble test fixes the
// XOR pattern: the header stays plain, and the byte at block offset j is XORed with key[(j + 1) %
// 4]. The prefix and cut tests then walk a valid input length by length, so a boundary missed by a
// hand-picked case still gets tried.
TEST(Scramble, IsItsOwnInverseAndStartsWithKeyByteOne) {
  const Key key = {0x10, 0x21, 0x32, 0x43};
  std::vector<uint8_t> plain(40);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i);
  auto block = plain;
  scramble(block, key);
  for (size_t j = 0; j < kBlockHeaderSize; ++j) EXPECT_EQ(block[j], plain[j]) << "header byte " << j;
  for (size_t j = kBlockHeaderSize; j < block.size(); ++j) {
    EXPECT_EQ(block[j] ^ plain[j], key[(j + 1) % 4]) << "block offset " << j;
  }
  // Uses literal numbers, so it still fails if the loop above follows a changed constant: (12 + 1)
  // % 4 is 1, and 12 ^ 0x21 gives 0x2D.
  EXPECT_EQ(block[12] ^ plain[12], key[1]);
  scramble(block, key);
  EXPECT_EQ(block, plain);
}

TEST(Package, WriterAndReaderRoundTrip) {
  PackageSpec recipe{0x00ABCDEF, {1, 2, 3, 4}, "Runtime", {{"krnln.fne", bytes_of("k")}, {"empty", {}}}};
  auto written = write_package(recipe);
  ASSERT_TRUE(written.ok()) << written.error();
  std::vector<uint8_t> file = *written;
  // The reader gets no hint where the package begins, so offsets counted from the start of the
  // file would be wrong by 1000.
  file.insert(file.begin(), 1000, 0xCC);

  auto package = read_package(file);
  ASSERT_TRUE(package.ok()) << message_text(package.error());
  EXPECT_EQ(package->directory_number, 0x00ABCDEFu);
  EXPECT_EQ(package->key, recipe.key);
  EXPECT_EQ(package->directory, "Runtime");
  ASSERT_EQ(package->entries.size(), 2u);
  EXPECT_EQ(package->entries[0].name, "krnln.fne");
  EXPECT_EQ(std::vector<uint8_t>(package->entries[0].data.begin(), package->entries[0].data.end()), bytes_of("k"));
  EXPECT_EQ(package->entries[1].name, "empty");
  // A file without bytes keeps its own entry; it is not dropped or taken for the end of the table.
  EXPECT_TRUE(package->entries[1].data.empty());
}

TEST(Package, SameFilesGiveTheSameBytes) {
  PackageSpec recipe;
  recipe.files = {{"krnln.fne", bytes_of("kernel")}};
  EXPECT_EQ(*write_package(recipe), *write_package(recipe));
}

// The number is written in upper-case hex without leading zeros: 0x00060005 becomes E_N60005. A
// stored name wins over it, so 0xAB with "Mine" gives Mine.
TEST(Package, DirectoryIsNamedFromTheNumberUnlessANameIsStored) {
  struct Case {
    uint32_t number;
    const char* stored;
    const char* directory;
  };
  for (auto c : {Case{0x00060005, "", "E_N60005"}, Case{0, "", "E_N0"}, Case{0xAB, "", "E_NAB"},
                 Case{0xFFFFFFFF, "", "E_NFFFFFFFF"}, Case{0xAB, "Mine", "Mine"}}) {
    ExecutableBuilder builder;
    builder.fields.directory_number = c.number;
    builder.fields.directory_name = c.stored;
    auto package = read_package(builder.build());
    ASSERT_TRUE(package.ok());
    EXPECT_EQ(package->directory, c.directory);
  }
}

TEST(Package, WriterRefusesWhatNoLauncherCanExtract) {
  // Fails for want of files: the test above sets nothing but files and is accepted.
  EXPECT_FALSE(write_package(PackageSpec{}).ok());
  EXPECT_FALSE(write_package(PackageSpec{kDefaultDirectoryNumber, kDefaultKey, "", {{"../krnln.fne", {}}}}).ok());
  EXPECT_FALSE(write_package(PackageSpec{kDefaultDirectoryNumber, kDefaultKey, "a/b", {{"krnln.fne", {}}}}).ok());
}

TEST(Package, PlainNames) {
  for (const char* name : {"krnln.fne", "a", "..a", "a..", ".hidden"}) EXPECT_TRUE(is_plain_name(name)) << name;
  // The length is passed because the constructor would otherwise stop at the NUL and test "a",
  // which is a plain name.
  const std::string nul("a\0b", 3);
  for (const std::string& name :
       {std::string(), std::string("."), std::string(".."), std::string("../x"), std::string("a/b"),
        std::string("a\\b"), std::string("/abs"), nul, std::string(kMaxNameLength + 1, 'a')}) {
    EXPECT_FALSE(is_plain_name(name)) << name;
  }
  // The limit is inclusive: kMaxNameLength characters pass, one more fails above.
  EXPECT_TRUE(is_plain_name(std::string(kMaxNameLength, 'a')));
}

TEST(Package, LastKernelNamedEntryWinsIgnoringCase) {
  auto entries = [](std::initializer_list<std::string_view> names) {
    std::vector<Entry> list;
    for (auto name : names) list.push_back({name, {}});
    return list;
  };
  EXPECT_EQ(find_kernel(entries({"KRNLN.FNR", "x", "krnln.fne"})), 2u);
  // The answer is an index into the list: "x" at 2 does not count, so the last match is 1.
  EXPECT_EQ(find_kernel(entries({"krnln.fne", "Krnln.Fnr", "x"})), 1u);
  EXPECT_EQ(find_kernel(entries({"krnln.fnx", "krnln", "krnln.fne.bak"})), std::nullopt);
}

// Every prefix of a valid executable must fail cleanly: the reader never
// reads past what it was given.
TEST(Package, EveryPrefixOfAnExecutableFails) {
  auto file = ExecutableBuilder{}.build();
  for (size_t length = 0; length < file.size(); ++length) {
    EXPECT_FALSE(read_package(std::span(file).first(length)).ok()) << "prefix of " << length << " bytes";
  }
  // Without this, a reader that refused everything would pass the loop.
  EXPECT_TRUE(read_package(file).ok());
}

// A table cut anywhere but between entries is invalid data.
TEST(Package, EveryCutOfATableInsideAnEntryIsInvalid) {
  std::vector<PackageFile> files = {{"krnln.fne", bytes_of("kernel")}, {"b", bytes_of("xy")}};
  auto table = write_table(files);
  // Entries are stored one after another, so the table of the first file alone ends where the
  // second entry starts.
  const size_t boundary = write_table(std::span(files).first(1)).size();
  for (size_t length = 0; length <= table.size(); ++length) {
    auto entries = walk_table(std::span(table).first(length));
    const bool whole = length == 0 || length == boundary || length == table.size();
    EXPECT_EQ(entries.ok(), whole) << "table cut at " << length;
    if (!whole) {
      EXPECT_EQ(entries.error(), Message::InvalidData);
    }
  }
}

}  // namespace
}  // namespace launcher
