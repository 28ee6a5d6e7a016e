// Whole files read and written through the C library's streams, with no C++
// stream: the runtime then needs none of the C++ library's locale machinery,
// which would triple krnln.fne once the C++ library is linked in.
//
// Paths given as text are passed to the system as they are (on Windows in its
// code page, as the program's own texts are); a std::filesystem::path may
// name any file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bytes/expected.h"

namespace runtime::files {

// Why a file could not be read or written: the system's error number (EFBIG
// for a file over its limit) and the system's words for it.
struct FileError {
  int code = 0;
  std::string what;
};

// The file's bytes, unless it cannot be opened or read or holds more than
// `limit` bytes.
bytes::Expected<std::string, FileError> read_whole_file(const std::string& path, size_t limit);

// The parts one after the other as the whole file, truncating what was
// there; nothing when written, else why not.
[[nodiscard]] std::optional<FileError> write_whole_file(const std::string& path,
                                                        std::span<const std::string_view> parts);
[[nodiscard]] std::optional<FileError> write_whole_file(const std::filesystem::path& path,
                                                        std::span<const std::string_view> parts);

// Written to `temporary` beside the file and moved over it, so a reader sees
// the old file or the new one, never half of one. On failure the temporary
// file is gone.
[[nodiscard]] std::optional<FileError> replace_whole_file(const std::string& path, const std::string& temporary,
                                                          std::span<const std::string_view> parts);

}  // namespace runtime::files
