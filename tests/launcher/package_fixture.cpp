/*
 * Builds launcher executables in memory for the tests and moves bytes to and from disk. build()
 * puts patterned filler before package(), which encodes the table, compresses it, wraps it in a
 * scrambled block and adds the trailer. Overrides act at their own stage, so the trailer's size
 * follows an edited block unless it is overridden too.
 */
#include "package_fixture.h"

#include <fstream>
#include <iterator>

namespace launcher::testing {

std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& path, std::span<const uint8_t> data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> ExecutableBuilder::package() const {
  auto plain_table = table ? *table : write_table(files);
  auto stream = *compress_table(plain_table);
  if (edit_stream) edit_stream(stream);
  BlockFields block_fields = fields;
  block_fields.table_size = table_size ? *table_size : static_cast<uint32_t>(plain_table.size());
  auto block = write_block(block_fields, stream);
  if (edit_plain_block) {
    // Scrambling twice with the same key restores the bytes, so the first call uncovers the block
    // for the edit and the second hides it again.
    scramble(block, block_fields.key);
    edit_plain_block(block);
    scramble(block, block_fields.key);
  }
  auto trailer = write_trailer(trailer_block_size ? *trailer_block_size : static_cast<uint32_t>(block.size()));
  if (trailer_magic) {
    // The magic fills trailer bytes 4 to 7, lowest byte first: 0x11223344 is stored as 44 33 22
    // 11.
    for (int i = 0; i < 4; ++i) trailer[4 + i] = static_cast<uint8_t>(*trailer_magic >> (8 * i));
  }
  block.insert(block.end(), trailer.begin(), trailer.end());
  return block;
}

std::vector<uint8_t> ExecutableBuilder::build() const {
  std::vector<uint8_t> file(filler_size);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
  auto tail = package();
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

}  // namespace launcher::testing
