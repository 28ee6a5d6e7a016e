/*
 * Reads a file into one string under a size limit, and writes one from a list of parts, either in
 * place or by way of a temporary file. Both in-place writers hand their freshly opened stream to
 * write_parts, which owns it from then on; replace_whole_file builds on the writer and moves the
 * result over the target only once it has been closed without error.
 */
#include "whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace runtime::files {
namespace {

FileError error_of(int code) { return FileError{code, std::strerror(code)}; }

// Windows' rename refuses an existing target; its move replaces one.
std::optional<FileError> move_over(const std::string& from, const std::string& to) {
#ifdef _WIN32
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return std::nullopt;
  // GetLastError's numbers are not errno values, so strerror would give the wrong words for them.
  return FileError{static_cast<int>(GetLastError()), "the system could not move the file over the old one"};
#else
  if (std::rename(from.c_str(), to.c_str()) == 0) return std::nullopt;
  return error_of(errno);
#endif
}

// Takes the result of fopen unchecked: for a null stream errno still holds the reason. Otherwise
// the stream is closed on every path.
std::optional<FileError> write_parts(std::FILE* out, std::span<const std::string_view> parts) {
  if (!out) return error_of(errno);
  int error = 0;
  // An empty part may have no bytes behind it at all, which fwrite must not see.
  for (std::string_view part : parts)
    if (error == 0 && !part.empty() && std::fwrite(part.data(), 1, part.size(), out) != part.size()) error = errno;
  // Buffered bytes may reach the disk only now, so a full disk can first show here. An earlier
  // error is kept, being the cause.
  if (std::fclose(out) != 0 && error == 0) error = errno;
  if (error != 0) return error_of(error);
  return std::nullopt;
}

}  // namespace

bytes::Expected<std::string, FileError> read_whole_file(const std::string& path, size_t limit) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return bytes::unexpected(error_of(errno));
  std::string bytes;
  char chunk[16384];
  bool fits = true;
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) {
    // bytes never grows past limit, so the subtraction cannot wrap. With a limit of 20000, a first
    // chunk of 16384 leaves 3616, and a next chunk of 5000 is refused.
    if (got > limit - bytes.size()) {
      fits = false;
      break;
    }
    bytes.append(chunk, got);
  }
  const bool failed = std::ferror(in) != 0;
  // Saved before fclose, which may overwrite errno.
  const int error = errno;
  std::fclose(in);
  if (!fits) return bytes::unexpected(error_of(EFBIG));
  if (failed) return bytes::unexpected(error_of(error));
  return bytes;
}

std::optional<FileError> write_whole_file(const std::string& path, std::span<const std::string_view> parts) {
  return write_parts(std::fopen(path.c_str(), "wb"), parts);
}

// Windows opens a path beyond its code page only through the wide functions.
std::optional<FileError> write_whole_file(const std::filesystem::path& path, std::span<const std::string_view> parts) {
#ifdef _WIN32
  return write_parts(_wfopen(path.c_str(), L"wb"), parts);
#else
  return write_parts(std::fopen(path.c_str(), "wb"), parts);
#endif
}

std::optional<FileError> replace_whole_file(const std::string& path, const std::string& temporary,
                                            std::span<const std::string_view> parts) {
  std::optional<FileError> error = write_whole_file(temporary, parts);
  // On POSIX rename works only within one file system, so the temporary file has to be on the
  // target's.
  if (!error) error = move_over(temporary, path);
  if (error) std::remove(temporary.c_str());
  return error;
}

}  // namespace runtime::files
