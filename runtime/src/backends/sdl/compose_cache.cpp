/*
 * Points Xlib at a compose cache directory, once per process, unless the user already has one. The
 * variable goes through set_own_variable(), so child_environment() leaves it out.
 */
#include "compose_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "child_environment.h"
#include "user_directories.h"
#include "user_paths.h"

namespace runtime::sdl {
namespace {

constexpr const char* kVariable = "XCOMPOSECACHE";

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool user_has_own_cache() {
  if (std::getenv(kVariable)) return true;
  const std::string home = files::home_directory();
  // An empty home would turn the path into /.compose-cache at the file system's root.
  return !home.empty() && is_directory(home + "/.compose-cache");
}

void name_cache() {
  // Xlib neither reads nor writes a per-user compose cache for root.
  if (geteuid() == 0 || user_has_own_cache()) return;
  const std::string dir = user_cache_directory();
  // With no cache directory the variable stays unset.
  if (!dir.empty()) set_own_variable(kVariable, dir);
}

}  // namespace

void cache_compose_table() {
  static std::once_flag once;
  std::call_once(once, name_cache);
}

}  // namespace runtime::sdl
