/*
 * Reads a small secret file into memory and tells three outcomes apart: the text, an empty
 * optional when the file does not exist, and a refusal with its reason. The POSIX variant opens
 * first and then judges the descriptor by type, owner and mode before it reads a byte; the Windows
 * variant only translates the errors of read_whole_file.
 */
#include "private_file.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include "whole_file.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace runtime::files {

namespace {

bytes::Unexpected<PrivateFileRefusal> refused(PrivateFileRefusal::Why why, std::string detail = {}) {
  return bytes::unexpected(PrivateFileRefusal{why, std::move(detail)});
}

}  // namespace

#ifdef _WIN32

bytes::Expected<std::optional<std::string>, PrivateFileRefusal> read_private_file(const std::string& path,
                                                                                  size_t limit) {
  auto text = read_whole_file(path, limit);
  if (text) return std::optional<std::string>(std::move(*text));
  // A missing file counts as success with nothing in it, so callers can tell it from one that was
  // refused.
  if (text.error().code == ENOENT) return std::optional<std::string>();
  if (text.error().code == EFBIG) return refused(PrivateFileRefusal::Why::TooLarge);
  return refused(PrivateFileRefusal::Why::Unreadable, text.error().what);
}

#else

bytes::Expected<std::optional<std::string>, PrivateFileRefusal> read_private_file(const std::string& path,
                                                                                  size_t limit) {
  using Why = PrivateFileRefusal::Why;
  // O_NONBLOCK: a FIFO planted there must not hang the timer before fstat
  // refuses it.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a symbolic link.
    if (errno == ELOOP) return refused(Why::Link);
    return refused(Why::Unreadable, std::strerror(errno));
  }
  // Refusals are collected here instead of returned, so that every path below reaches the one
  // close, and strerror reads errno before close can change it.
  std::optional<PrivateFileRefusal> refusal;
  struct stat st {};
  std::string text;
  if (fstat(fd, &st) != 0) {
    refusal = PrivateFileRefusal{Why::Unreadable, std::strerror(errno)};
  } else if (!S_ISREG(st.st_mode)) {
    refusal = PrivateFileRefusal{Why::NotRegular, {}};
  } else if (st.st_uid != getuid()) {
    refusal = PrivateFileRefusal{Why::OtherOwner, {}};
  } else if ((st.st_mode & 077) != 0) {
    // Any group or other bit refuses the file: 0600 passes, 0640 does not.
    refusal = PrivateFileRefusal{Why::OpenToOthers, {}};
  } else {
    // Reading stops soon after the limit is passed, so text never exceeds it by more than one
    // chunk, however large the file is.
    char chunk[256];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0 && text.size() <= limit) text.append(chunk, static_cast<size_t>(n));
    if (n < 0) refusal = PrivateFileRefusal{Why::Unreadable, std::strerror(errno)};
  }
  close(fd);
  if (refusal) return bytes::unexpected(std::move(*refusal));
  if (text.size() > limit) return refused(Why::TooLarge);
  return std::optional<std::string>(std::move(text));
}

#endif

}  // namespace runtime::files
