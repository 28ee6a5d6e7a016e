// The operations the launcher needs from the system. The steps are written
// once over this interface; each system supplies a thin layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace launcher {

// What the extraction directory is once the launcher has tried to make it.
enum class DirectoryState {
  Missing,  // could not be made (a read-only or vanished folder)
  Unsafe,   // someone else could change what lies in it
  Usable,
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Path of the running executable; empty if the system can't tell.
  [[nodiscard]] virtual std::string own_path() = 0;

  // The one file the launcher reads, open until close_file or destruction.
  [[nodiscard]] virtual bool open_file(const std::string& path) = 0;
  // Moves to `distance` bytes from the end (distance <= 0); the new position.
  [[nodiscard]] virtual std::optional<uint64_t> seek_from_end(int64_t distance) = 0;
  // Reads up to out.size() bytes; the count read, or nothing on an error.
  [[nodiscard]] virtual std::optional<size_t> read(std::span<uint8_t> out) = 0;
  virtual void close_file() = 0;

  // The user's temporary folder, ending with path_separator().
  [[nodiscard]] virtual std::optional<std::string> temp_folder() = 0;
  // The extraction directory's name when the package stores none: "E_N" and
  // the number in upper-case hexadecimal. A system may format it itself.
  [[nodiscard]] virtual std::string numbered_directory_name(uint32_t number);
  [[nodiscard]] virtual char path_separator() const = 0;
  // Longest path the system's file functions take, terminator excluded.
  [[nodiscard]] virtual size_t max_path() const = 0;

  // Makes the directory if it is missing; a failure shows up in the check.
  virtual void create_directory(const std::string& path) = 0;
  // Usable when it exists and only the user can change what lies in it.
  [[nodiscard]] virtual DirectoryState directory_state(const std::string& path) = 0;
  // Puts `data` at directory + name so that a copy of the program that has
  // the old file loaded keeps it; unchanged files are left alone. Failures
  // are not reported: the file on disk stays as it was.
  virtual void write_file(const std::string& directory, std::string_view name, std::span<const uint8_t> data) = 0;

  // Opaque handles; null on failure.
  [[nodiscard]] virtual void* load_library(const std::string& path) = 0;
  [[nodiscard]] virtual void* find_symbol(void* library, const char* name) = 0;

  virtual void show_message(const char* text, const char* caption) = 0;
};

}  // namespace launcher
