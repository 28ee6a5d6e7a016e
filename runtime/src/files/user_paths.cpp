/*
 * Finds a user's directories from the environment and creates or checks them. Failures come back
 * as text, and an empty optional means success, the reverse of what a quick reading suggests.
 */
#include "user_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace runtime::files {

std::string home_directory() {
  const char* home = std::getenv("HOME");
  return home && *home == '/' ? home : "";
}

std::string xdg_directory(const char* variable, std::string_view under_home) {
  if (const char* xdg = std::getenv(variable); xdg && *xdg == '/') return xdg;
  const std::string home = home_directory();
  // An empty home stays empty; joining anyway would yield a path directly under the root.
  return home.empty() ? home : home + "/" + std::string(under_home);
}

std::optional<std::string> make_private_directory(const std::string& dir) {
  if (dir.empty() || dir.front() != '/') return "not an absolute path";
  // Makes one level per turn: for "/a/b" first "/a", then, when no slash is left, the whole path.
  // EEXIST is accepted at each level, and the final check rejects a plain file of that name.
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
    if (slash == std::string::npos) break;
  }
  return check_private_directory(dir);
}

std::optional<std::string> check_private_directory(const std::string& dir) {
  // lstat, not stat: a link planted under that name by another user would
  // lead our writes into a directory of their choosing.
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  if (st.st_uid != getuid()) return "owned by another user";
  // Only write access matters here: 0755 passes, 0775 does not.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by others";
  return std::nullopt;
}

}  // namespace runtime::files
