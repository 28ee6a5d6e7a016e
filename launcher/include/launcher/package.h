// The runtime package behind the executable: block, then an 8-byte trailer.
// Reading is split into the pieces the launcher needs between its file reads;
// read_package runs them all over a whole in-memory file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/expected.h"
#include "launcher/message.h"

namespace launcher {

inline constexpr uint32_t kPackageMagic = 0x829AB7A5u;
inline constexpr uint32_t kTableMagic = 0x033E0F0Du;
inline constexpr uint32_t kDefaultDirectoryNumber = 0x00060005u;
inline constexpr uint64_t kTrailerSize = 8;
inline constexpr uint64_t kMinTrailerPosition = 1000;
inline constexpr uint64_t kBlockHeaderSize = 12;
inline constexpr uint64_t kMinBlockSize = 21;
// The longest file or directory name the systems we run on accept.
inline constexpr size_t kMaxNameLength = 255;

using Key = std::array<uint8_t, 4>;
// Fixed so that packing the same files twice gives the same bytes.
inline constexpr Key kDefaultKey = {0x51, 0x48, 0x53, 0x59};

// Heap bytes that are not zeroed on allocation, so a large table costs
// nothing until it is inflated into.
struct OwnedBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  [[nodiscard]] std::span<uint8_t> span() const { return {data.get(), size}; }
};
[[nodiscard]] std::optional<OwnedBytes> allocate_bytes(size_t size);

// The block size from the 8 trailer bytes, once it is known to lie in front
// of the trailer with at least one byte of the file before it.
[[nodiscard]] bytes::Expected<uint32_t, Message> read_trailer(std::span<const uint8_t> trailer,
                                                              uint64_t trailer_position);
[[nodiscard]] bool starts_with_package_magic(std::span<const uint8_t> block);

// XORs block offset j (j >= 12) with key byte (j + 1) mod 4; its own inverse.
void scramble(std::span<uint8_t> block, const Key& key);

struct BlockContents {
  uint32_t directory_number = 0;
  Key key{};
  std::string_view directory_name;  // as stored; empty: named from the number
  uint32_t table_size = 0;          // > 0
  std::span<const uint8_t> stream;  // the zlib stream, to the end of the block
};
// Unscrambles the block in place and reads its header, name and table header.
[[nodiscard]] bytes::Expected<BlockContents, Message> unscramble_block(std::span<uint8_t> block);
// The extraction directory's name: the stored one, or "E_N%X" of the number.
[[nodiscard]] std::string directory_name(const BlockContents& contents);

// One zlib call into a buffer of table_size bytes; the result is cut to what
// was produced.
[[nodiscard]] bytes::Expected<OwnedBytes, Message> inflate_table(std::span<const uint8_t> stream, uint32_t table_size);

struct Entry {
  std::string_view name;
  std::span<const uint8_t> data;
};
// A name that stays inside the extraction directory on every system we run on.
[[nodiscard]] bool is_plain_name(std::string_view name);
// Walks the whole table before anyone acts on it: every name plain, every
// entry inside the table.
[[nodiscard]] bytes::Expected<std::vector<Entry>, Message> walk_table(std::span<const uint8_t> table);
// The last entry named krnln.fnr or krnln.fne, ignoring ASCII case.
[[nodiscard]] std::optional<size_t> find_kernel(std::span<const Entry> entries);

struct Package {
  uint32_t directory_number = 0;
  Key key{};
  std::string stored_name;
  std::string directory;
  OwnedBytes table;
  std::vector<Entry> entries;  // views into table
};
// Every check the launcher makes, over a whole executable file in memory.
[[nodiscard]] bytes::Expected<Package, Message> read_package(std::span<const uint8_t> file);

// Writing, piece by piece, so tests can put a wrong value into any one field.
struct PackageFile {
  std::string name;
  std::vector<uint8_t> data;
};
[[nodiscard]] std::vector<uint8_t> write_table(std::span<const PackageFile> files);
// zlib's levels: 0 stores the table, which the launcher then inflates at
// the speed of a copy; 9 makes the smallest file.
constexpr int kBestCompression = 9;
[[nodiscard]] bytes::Expected<std::vector<uint8_t>, std::string> compress_table(std::span<const uint8_t> table,
                                                                                int level = kBestCompression);
struct BlockFields {
  uint32_t directory_number = kDefaultDirectoryNumber;
  Key key = kDefaultKey;
  std::string directory_name;
  uint32_t table_size = 0;
};
// A scrambled block holding the given stream.
[[nodiscard]] std::vector<uint8_t> write_block(const BlockFields& fields, std::span<const uint8_t> stream);
[[nodiscard]] std::vector<uint8_t> write_trailer(uint32_t block_size);

struct PackageSpec {
  uint32_t directory_number = kDefaultDirectoryNumber;
  Key key = kDefaultKey;
  std::string directory_name;
  std::vector<PackageFile> files;
  int level = kBestCompression;
};
// Block and trailer, ready to append. Refuses what no launcher can extract:
// no files, a name that is not plain, a block too large for the trailer.
[[nodiscard]] bytes::Expected<std::vector<uint8_t>, std::string> write_package(const PackageSpec& recipe);

}  // namespace launcher
