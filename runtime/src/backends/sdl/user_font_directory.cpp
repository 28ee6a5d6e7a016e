#include "user_font_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "user_paths.h"

namespace runtime::sdl {
namespace {

// Nothing can be created below a character device, so writes there fail
// without touching anything.
constexpr const char* kUnusable = "/dev/null/";

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string refuse(const std::string& dir, const char* why) {
  std::fprintf(stderr, "font directory %s: %s; not using it\n", dir.c_str(), why);
  return kUnusable;
}

}  // namespace

std::string user_base_directory() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
    if (std::string v = env_or_empty(name); !v.empty()) return v;
  return "/tmp";
}

std::string user_font_directory(const std::string& base) {
  std::string dir = base;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  dir += "/qhsy-fonts-" + std::to_string(getuid());
  // Only the last level: the base is the system's, and one that is missing
  // is not ours to make.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return refuse(dir, std::strerror(errno));
  if (const auto why = files::check_private_directory(dir)) return refuse(dir, why->c_str());
  return dir + "/";
}

}  // namespace runtime::sdl
