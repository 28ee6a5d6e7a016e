/*
 * Remembers which variables this process set itself and filters them out of the environment copied
 * for child programs. One mutex guards the list of names.
 */
#include "child_environment.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

extern char** environ;

namespace runtime::sdl {
namespace {

std::mutex own_mutex;
std::vector<std::string> own_names;

}  // namespace

void set_own_variable(const char* name, const std::string& value) {
  // setenv() without overwrite also succeeds when the variable exists, so getenv() must rule that
  // out first or the user's own setting would be recorded.
  if (std::getenv(name) || setenv(name, value.c_str(), 0) != 0) return;
  const std::lock_guard lock(own_mutex);
  own_names.emplace_back(name);
}

std::vector<std::string> child_environment() {
  const std::lock_guard lock(own_mutex);
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool own = false;
    for (const std::string& n : own_names) own = own || name == n;
    if (!own) out.emplace_back(entry);
  }
  return out;
}

}  // namespace runtime::sdl
