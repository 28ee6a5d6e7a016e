// Where a user's own files go on a POSIX system: the home directory, the XDG
// base directories, and the check that makes a directory safe to read back
// from. One rule for every caller: only absolute paths count.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runtime::files {

// $HOME when it is an absolute path, else empty: a relative one would name
// another place from every working directory.
std::string home_directory();

// The directory the XDG variable names when that is absolute (the XDG rules
// ignore a relative one), else `under_home` below home_directory(); empty
// when neither is there.
std::string xdg_directory(const char* variable, std::string_view under_home);

// Whether dir is a directory, not a link, of this user that nobody else may
// write: what is read back from there steers the program. Nothing when it
// may be used, else why not.
std::optional<std::string> check_private_directory(const std::string& dir);

// The same, after making dir with its missing parents for the user alone
// (0700).
std::optional<std::string> make_private_directory(const std::string& dir);

}  // namespace runtime::files
