// A file that holds a secret (the remote links' secrets, a broker password):
// read only when it is a regular file of this user that nobody else may open.
// The checks are made on the opened file itself, so nothing can be swapped
// in between. On Windows the per-user folders are the user's alone already,
// so the file is only read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "bytes/expected.h"

namespace runtime::files {

struct PrivateFileRefusal {
  enum class Why { Unreadable, Link, NotRegular, OtherOwner, OpenToOthers, TooLarge };
  Why why = Why::Unreadable;
  std::string detail;  // the system's words, for Unreadable
};

// The file's bytes; nothing when there is no file.
bytes::Expected<std::optional<std::string>, PrivateFileRefusal> read_private_file(const std::string& path,
                                                                                  size_t limit);

}  // namespace runtime::files
