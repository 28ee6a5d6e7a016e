/*
 * Resolves an XDG home and makes the program's own directory in it. Both public functions go
 * through program_directory and differ only in the constant they pass; an empty result means there
 * is no usable directory.
 */
#include "user_directories.h"

#include <cstdio>

#include "user_paths.h"

namespace runtime::sdl {
namespace {

struct XdgHome {
  const char* variable;
  const char* under_home;  // the default, below $HOME
  const char* what;        // for the messages
};

constexpr XdgHome kState{"XDG_STATE_HOME", ".local/state", "state"};
constexpr XdgHome kCache{"XDG_CACHE_HOME", ".cache", "cache"};

std::string program_directory(const XdgHome& h) {
  const std::string home = files::xdg_directory(h.variable, h.under_home);
  // Going on with an empty home would give /qhsy-timeout, at the root of the file system.
  if (home.empty()) return {};
  const std::string dir = home + "/qhsy-timeout";
  if (const auto why = files::make_private_directory(dir)) {
    std::fprintf(stderr, "%s directory %s: %s; not using it\n", h.what, dir.c_str(), why->c_str());
    return {};
  }
  return dir + "/";
}

}  // namespace

std::string user_state_directory() { return program_directory(kState); }

std::string user_cache_directory() { return program_directory(kCache); }

}  // namespace runtime::sdl
