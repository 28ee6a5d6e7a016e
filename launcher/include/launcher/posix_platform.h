// The launcher's operations on Linux and other POSIX systems.
#pragma once

#include <optional>
#include <string>

#include "launcher/platform.h"

namespace launcher {

// Paths the system would give; tests and tools set them explicitly.
struct PosixPaths {
  std::optional<std::string> own_path;     // default: /proc/self/exe
  std::optional<std::string> temp_folder;  // default: $XDG_RUNTIME_DIR, $TMPDIR, /tmp
};

class PosixPlatform : public Platform {
 public:
  PosixPlatform() = default;
  explicit PosixPlatform(PosixPaths paths) : paths_(std::move(paths)) {}
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  std::string own_path() override;
  bool open_file(const std::string& path) override;
  std::optional<uint64_t> seek_from_end(int64_t distance) override;
  std::optional<size_t> read(std::span<uint8_t> out) override;
  void close_file() override;
  std::optional<std::string> temp_folder() override;
  char path_separator() const override { return '/'; }
  size_t max_path() const override;
  void create_directory(const std::string& path) override;
  DirectoryState directory_state(const std::string& path) override;
  void write_file(const std::string& directory, std::string_view name, std::span<const uint8_t> data) override;
  void* load_library(const std::string& path) override;
  void* find_symbol(void* library, const char* name) override;
  // Always to stderr; also in a box when a display is there.
  void show_message(const char* text, const char* caption) override;

 private:
  PosixPaths paths_;
  int fd_ = -1;
};

}  // namespace launcher
