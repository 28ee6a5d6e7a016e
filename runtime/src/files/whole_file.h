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

namespace runtime::files {

// The file's bytes; nullopt when it cannot be opened or read (errno tells
// why) or holds more than `limit` bytes (errno is EFBIG).
std::optional<std::string> read_whole_file(const std::string& path, size_t limit);

// The parts one after the other as the whole file, truncating what was there.
bool write_whole_file(const std::string& path, std::span<const std::string_view> parts);
bool write_whole_file(const std::filesystem::path& path, std::span<const std::string_view> parts);

// Written to `temporary` beside the file and renamed over it, so a reader
// sees the old file or the new one, never half of one. False, with the
// temporary file gone, when either step fails.
bool replace_whole_file(const std::string& path, const std::string& temporary,
                        std::span<const std::string_view> parts);

}  // namespace runtime::files
