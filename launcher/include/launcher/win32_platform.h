// The launcher's operations on Windows: the kernel32 and user32 calls of the
// start-up steps, with bounded path buffers. Includes nothing of Windows.
#pragma once

#include <optional>
#include <string>

#include "launcher/platform.h"

namespace launcher {

class Win32Platform : public Platform {
 public:
  // module: the executable's HMODULE, as WinMain receives it.
  explicit Win32Platform(void* module) : module_(module) {}
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  std::string own_path() override;
  bool open_file(const std::string& path) override;
  std::optional<uint64_t> seek_from_end(int64_t distance) override;
  std::optional<size_t> read(std::span<uint8_t> out) override;
  void close_file() override;
  std::optional<std::string> temp_folder() override;
  std::string numbered_directory_name(uint32_t number) override;
  char path_separator() const override { return '\\'; }
  size_t max_path() const override;
  void create_directory(const std::string& path) override;
  DirectoryState directory_state(const std::string& path) override;
  void write_file(const std::string& directory, std::string_view name, std::span<const uint8_t> data) override;
  void* load_library(const std::string& path) override;
  void* find_symbol(void* library, const char* name) override;
  void show_message(const char* text, const char* caption) override;

 private:
  void* module_;
  void* file_ = nullptr;           // a HANDLE; null when closed
  unsigned long temporaries_ = 0;  // names the temporary files of write_file
};

}  // namespace launcher
