#include "whole_file.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace runtime::files {
namespace {

// Windows takes a path beyond its code page only through the wide functions.
std::FILE* open(const std::filesystem::path& path, bool write) {
#ifdef _WIN32
  return _wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
  return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path, size_t limit) {
  std::FILE* in = open(path, false);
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

bool write_whole_file(const std::filesystem::path& path, std::span<const std::string_view> parts) {
  std::FILE* out = open(path, true);
  if (!out) return false;
  bool ok = true;
  for (std::string_view part : parts) ok = ok && std::fwrite(part.data(), 1, part.size(), out) == part.size();
  return std::fclose(out) == 0 && ok;
}

bool replace_whole_file(const std::filesystem::path& path, const std::filesystem::path& temporary,
                        std::span<const std::string_view> parts) {
  std::error_code ec;
  // filesystem's rename replaces an existing file on Windows too.
  if (write_whole_file(temporary, parts)) {
    std::filesystem::rename(temporary, path, ec);
    if (!ec) return true;
  }
  std::filesystem::remove(temporary, ec);
  return false;
}

}  // namespace runtime::files
