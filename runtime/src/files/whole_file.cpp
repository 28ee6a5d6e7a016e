#include "whole_file.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace runtime::files {
namespace {

// Windows' rename refuses an existing target; its move replaces one.
bool move_over(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool write_parts(std::FILE* out, std::span<const std::string_view> parts) {
  if (!out) return false;
  bool ok = true;
  // An empty part may have no bytes behind it at all, which fwrite must not see.
  for (std::string_view part : parts)
    if (!part.empty()) ok = ok && std::fwrite(part.data(), 1, part.size(), out) == part.size();
  return std::fclose(out) == 0 && ok;
}

}  // namespace

std::optional<std::string> read_whole_file(const std::string& path, size_t limit) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return std::nullopt;
  std::string bytes;
  char chunk[16384];
  bool fits = true;
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) {
    if (got > limit - bytes.size()) {
      fits = false;
      break;
    }
    bytes.append(chunk, got);
  }
  const bool failed = std::ferror(in) != 0;
  const int error = errno;
  std::fclose(in);
  errno = !fits ? EFBIG : error;
  if (!fits || failed) return std::nullopt;
  return bytes;
}

bool write_whole_file(const std::string& path, std::span<const std::string_view> parts) {
  return write_parts(std::fopen(path.c_str(), "wb"), parts);
}

// Windows opens a path beyond its code page only through the wide functions.
bool write_whole_file(const std::filesystem::path& path, std::span<const std::string_view> parts) {
#ifdef _WIN32
  return write_parts(_wfopen(path.c_str(), L"wb"), parts);
#else
  return write_parts(std::fopen(path.c_str(), "wb"), parts);
#endif
}

bool replace_whole_file(const std::string& path, const std::string& temporary,
                        std::span<const std::string_view> parts) {
  if (write_whole_file(temporary, parts) && move_over(temporary, path)) return true;
  std::remove(temporary.c_str());
  return false;
}

}  // namespace runtime::files
