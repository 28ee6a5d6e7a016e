#include "user_directories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace runtime::sdl {
namespace {

struct XdgHome {
  const char* variable;
  const char* under_home;  // the default, below $HOME
  const char* what;        // for the messages
};

constexpr XdgHome kState{"XDG_STATE_HOME", "/.local/state", "state"};
constexpr XdgHome kCache{"XDG_CACHE_HOME", "/.cache", "cache"};

std::string home_of(const XdgHome& h) {
  // Relative values are ignored, as the XDG rules ask.
  if (const char* xdg = std::getenv(h.variable); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home) + h.under_home;
  return {};
}

bool make_directories(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

std::string program_directory(const XdgHome& h) {
  const std::string home = home_of(h);
  if (home.empty()) return {};
  const std::string dir = home + "/qhsy-timeout";
  if (!make_directories(dir)) {
    std::fprintf(stderr, "%s directory %s: %s; not using it\n", h.what, dir.c_str(), std::strerror(errno));
    return {};
  }
  // What is read back from there steers the program: it must be ours alone.
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    std::fprintf(stderr, "%s directory %s: not a directory of this user alone; not using it\n", h.what, dir.c_str());
    return {};
  }
  return dir + "/";
}

}  // namespace

std::string user_state_directory() { return program_directory(kState); }

std::string user_cache_directory() { return program_directory(kCache); }

}  // namespace runtime::sdl
