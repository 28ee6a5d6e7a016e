#include "launcher/package.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "bytes/byte_reader.h"
#include "bytes/byte_writer.h"

namespace launcher {
namespace {

using bytes::unexpected;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

constexpr std::array<std::string_view, 2> kKernelNames = {"krnln.fnr", "krnln.fne"};

}  // namespace

std::optional<OwnedBytes> allocate_bytes(size_t size) {
  // new[] of 0 still gives a unique pointer, so an empty buffer is not a failure.
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size]);
  if (!data) return std::nullopt;
  return OwnedBytes{std::move(data), size};
}

bytes::Expected<uint32_t, Message> read_trailer(std::span<const uint8_t> trailer, uint64_t trailer_position) {
  bytes::ByteReader reader(trailer);
  auto size = reader.i32le();
  auto magic = reader.u32le();
  if (!size || !magic) return unexpected(Message::FailedToReadData);
  if (*magic != kPackageMagic || *size < 4 || static_cast<uint64_t>(*size) >= trailer_position) {
    return unexpected(Message::InvalidData);
  }
  return static_cast<uint32_t>(*size);
}

bool starts_with_package_magic(std::span<const uint8_t> block) {
  bytes::ByteReader reader(block);
  auto magic = reader.u32le();
  return magic && *magic == kPackageMagic;
}

// Block offset j takes key byte (j + 1) mod 4. The scrambled part starts at
// a multiple of 4, so from there on the key, turned by one, repeats: eight
// bytes are XORed at a time, which the launcher does to the whole package
// at every start.
void scramble(std::span<uint8_t> block, const Key& key) {
  static_assert(kBlockHeaderSize % 4 == 0);
  const std::array<uint8_t, 8> turned{key[1], key[2], key[3], key[0], key[1], key[2], key[3], key[0]};
  uint64_t pattern = 0;
  std::memcpy(&pattern, turned.data(), sizeof pattern);
  size_t j = kBlockHeaderSize;
  for (; j + sizeof pattern <= block.size(); j += sizeof pattern) {
    uint64_t word = 0;
    std::memcpy(&word, block.data() + j, sizeof word);
    word ^= pattern;
    std::memcpy(block.data() + j, &word, sizeof word);
  }
  for (; j < block.size(); ++j) block[j] ^= key[(j + 1) % 4];
}

// A block under 21 bytes is refused here, before its header is read, with the
// message that its too-short table header would give: such a block cannot
// even hold its own header.
bytes::Expected<BlockContents, Message> unscramble_block(std::span<uint8_t> block) {
  if (block.size() < kMinBlockSize) return unexpected(Message::InvalidData);
  BlockContents contents;
  bytes::ByteReader header(block);
  if (!header.skip(4)) return unexpected(Message::InvalidData);
  auto number = header.u32le();
  auto key = header.bytes(4);
  if (!number || !key) return unexpected(Message::InvalidData);
  contents.directory_number = *number;
  std::copy(key->begin(), key->end(), contents.key.begin());
  scramble(block, contents.key);

  bytes::ByteReader reader(block);
  if (!reader.seek(kBlockHeaderSize)) return unexpected(Message::InvalidData);
  // A name without its NUL, or one that would leave the temporary folder, is
  // invalid data like a wrong table header: the package is malformed.
  auto name = reader.cstr();
  if (!name || (!name->empty() && !is_plain_name(*name))) return unexpected(Message::InvalidData);
  auto magic = reader.u32le();
  auto size = reader.i32le();
  if (!magic || !size || *magic != kTableMagic || *size <= 0) return unexpected(Message::InvalidData);
  contents.directory_name = *name;
  contents.table_size = static_cast<uint32_t>(*size);
  contents.stream = block.subspan(reader.offset());
  return contents;
}

std::string directory_name(const BlockContents& contents) {
  if (!contents.directory_name.empty()) return std::string(contents.directory_name);
  char text[16];
  std::snprintf(text, sizeof text, "E_N%X", static_cast<unsigned>(contents.directory_number));
  return text;
}

bytes::Expected<OwnedBytes, Message> inflate_table(std::span<const uint8_t> stream, uint32_t table_size) {
  auto table = allocate_bytes(table_size);
  if (!table) return unexpected(Message::InsufficientMemory);
  uLongf produced = table_size;
  // zlib's one-shot call: a damaged or truncated stream, or one that needs
  // more room than table_size, is anything but Z_OK.
  if (uncompress(table->data.get(), &produced, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) {
    return unexpected(Message::FailedToDecompress);
  }
  table->size = produced;
  return std::move(*table);
}

// Blocks path traversal ("..", separators of either system), names the
// system would cut or refuse, and NULs smuggled into a name.
bool is_plain_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// An entry whose name or data run past the table is invalid data: the table
// inflated correctly, so the package itself is malformed.
bytes::Expected<std::vector<Entry>, Message> walk_table(std::span<const uint8_t> table) {
  std::vector<Entry> entries;
  bytes::ByteReader reader(table);
  while (!reader.at_end()) {
    auto name = reader.cstr();
    if (!name || !is_plain_name(*name)) return unexpected(Message::InvalidData);
    auto data = reader.counted();
    if (!data) return unexpected(Message::InvalidData);
    entries.push_back({*name, *data});
  }
  return entries;
}

std::optional<size_t> find_kernel(std::span<const Entry> entries) {
  std::optional<size_t> kernel;
  for (size_t i = 0; i < entries.size(); ++i) {
    for (auto candidate : kKernelNames) {
      if (equals_ignoring_ascii_case(entries[i].name, candidate)) kernel = i;
    }
  }
  return kernel;
}

bytes::Expected<Package, Message> read_package(std::span<const uint8_t> file) {
  if (file.size() < kTrailerSize || file.size() - kTrailerSize < kMinTrailerPosition) {
    return unexpected(Message::InvalidData);
  }
  const uint64_t trailer_position = file.size() - kTrailerSize;
  auto block_size = read_trailer(file.subspan(trailer_position), trailer_position);
  if (!block_size) return unexpected(block_size.error());
  auto block_in_file = file.subspan(trailer_position - *block_size, *block_size);
  if (!starts_with_package_magic(block_in_file)) return unexpected(Message::FailedToReadBlock);
  std::vector<uint8_t> block(block_in_file.begin(), block_in_file.end());
  auto contents = unscramble_block(block);
  if (!contents) return unexpected(contents.error());
  auto table = inflate_table(contents->stream, contents->table_size);
  if (!table) return unexpected(table.error());
  auto entries = walk_table(table->span());
  if (!entries) return unexpected(entries.error());
  Package package;
  package.directory_number = contents->directory_number;
  package.key = contents->key;
  package.stored_name = std::string(contents->directory_name);
  package.directory = directory_name(*contents);
  package.table = std::move(*table);
  package.entries = std::move(*entries);
  return package;
}

std::vector<uint8_t> write_table(std::span<const PackageFile> files) {
  bytes::ByteWriter writer;
  for (const auto& file : files) {
    writer.cstr(file.name);
    writer.counted(file.data);
  }
  return writer.take();
}

bytes::Expected<std::vector<uint8_t>, std::string> compress_table(std::span<const uint8_t> table, int level) {
  uLongf size = compressBound(static_cast<uLong>(table.size()));
  std::vector<uint8_t> stream(size);
  if (compress2(stream.data(), &size, table.data(), static_cast<uLong>(table.size()), level) != Z_OK) {
    return unexpected(std::string("zlib could not compress the file table"));
  }
  stream.resize(size);
  return stream;
}

std::vector<uint8_t> write_block(const BlockFields& fields, std::span<const uint8_t> stream) {
  bytes::ByteWriter writer;
  writer.u32le(kPackageMagic);
  writer.u32le(fields.directory_number);
  writer.bytes(fields.key);
  writer.cstr(fields.directory_name);
  writer.u32le(kTableMagic);
  writer.u32le(fields.table_size);
  writer.bytes(stream);
  auto block = writer.take();
  scramble(block, fields.key);
  return block;
}

std::vector<uint8_t> write_trailer(uint32_t block_size) {
  bytes::ByteWriter writer;
  writer.u32le(block_size);
  writer.u32le(kPackageMagic);
  return writer.take();
}

bytes::Expected<std::vector<uint8_t>, std::string> write_package(const PackageSpec& recipe) {
  if (recipe.files.empty()) return unexpected(std::string("a package needs at least one file"));
  if (!recipe.directory_name.empty() && !is_plain_name(recipe.directory_name)) {
    return unexpected("not a plain directory name: \"" + recipe.directory_name + "\"");
  }
  for (const auto& file : recipe.files) {
    if (!is_plain_name(file.name)) return unexpected("not a plain file name: \"" + file.name + "\"");
  }
  auto table = write_table(recipe.files);
  constexpr auto kMaxSigned = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  if (table.size() > kMaxSigned) return unexpected(std::string("the file table is larger than 2 GiB"));
  auto stream = compress_table(table, recipe.level);
  if (!stream) return unexpected(stream.error());
  BlockFields fields{recipe.directory_number, recipe.key, recipe.directory_name, static_cast<uint32_t>(table.size())};
  auto package = write_block(fields, *stream);
  if (package.size() > kMaxSigned) return unexpected(std::string("the package block is larger than 2 GiB"));
  auto trailer = write_trailer(static_cast<uint32_t>(package.size()));
  package.insert(package.end(), trailer.begin(), trailer.end());
  return package;
}

}  // namespace launcher
