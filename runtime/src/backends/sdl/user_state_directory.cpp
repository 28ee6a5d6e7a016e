/*
 * Finds the state home in the environment, creates the path level by level, then inspects the
 * result before returning it; a failure at any step gives an empty string.
 */
#include "user_state_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace runtime::sdl {
namespace {

std::string state_home() {
  // Relative values are ignored, as the XDG rules ask.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home) + "/.local/state";
  return {};
}

// Works from the top down: /a/b gives mkdir of /a, then of /a/b. The search starts at 1 to skip
// the leading slash; at npos, substr yields the whole path, which is the last level.
bool make_directories(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

std::string user_state_directory() {
  const std::string home = state_home();
  if (home.empty()) return {};
  const std::string dir = home + "/qhsy-timeout";
  if (!make_directories(dir)) {
    std::fprintf(stderr, "state directory %s: %s; not using it\n", dir.c_str(), std::strerror(errno));
    return {};
  }
  // The state file decides what the next start does: it must be ours alone.
  struct stat st {};
  // lstat does not follow links, so a symlink in the directory's place is refused. Mode 0755
  // passes, 0775 does not.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    std::fprintf(stderr, "state directory %s: not a directory of this user alone; not using it\n", dir.c_str());
    return {};
  }
  return dir + "/";
}

}  // namespace runtime::sdl
