// Builds synthetic executables (filler, package block, trailer) from a valid
// default, so every malformed case is one named change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "launcher/package.h"

namespace launcher::testing {

[[nodiscard]] std::vector<uint8_t> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::span<const uint8_t> data);
[[nodiscard]] std::vector<uint8_t> bytes_of(std::string_view text);

using Edit = std::function<void(std::vector<uint8_t>&)>;

struct ExecutableBuilder {
  size_t filler_size = 1000;
  BlockFields fields;
  std::vector<PackageFile> files = {{"krnln.fne", bytes_of("kernel")}, {"iext.fne", bytes_of("support")}};
  std::optional<std::vector<uint8_t>> table;  // replaces the table made from files
  std::optional<uint32_t> table_size;         // replaces the table's real size
  Edit edit_stream;
  Edit edit_plain_block;  // the block before it is scrambled
  std::optional<uint32_t> trailer_block_size;
  std::optional<uint32_t> trailer_magic;

  [[nodiscard]] std::vector<uint8_t> package() const;  // block and trailer
  [[nodiscard]] std::vector<uint8_t> build() const;    // filler, block and trailer
};

}  // namespace launcher::testing
