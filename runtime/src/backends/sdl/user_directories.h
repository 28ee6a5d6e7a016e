// The program's per-user directories in the XDG homes: what is kept there
// survives a reboot, unlike the runtime directory.
#pragma once

#include <string>

namespace runtime::sdl {

// $XDG_STATE_HOME (else ~/.local/state) + /qhsy-timeout/: what the next start
// does depends on it.
std::string user_state_directory();

// $XDG_CACHE_HOME (else ~/.cache) + /qhsy-timeout/: what the program can
// always make again, kept to start faster.
std::string user_cache_directory();

// Both are created with their missing parents for the user alone and end in
// '/'. Empty (with a line on stderr) when the directory cannot be made or is
// not a directory of this user closed to others.

}  // namespace runtime::sdl
