// The program's per-user state directory: it lives in the XDG state home, so
// what is kept there survives a reboot, unlike the runtime directory.
#pragma once

#include <string>

namespace runtime::sdl {

// $XDG_STATE_HOME (else ~/.local/state) + /qhsy-timeout/, created with its
// missing parents for the user alone, ending in '/'. Empty (with a line on
// stderr) when it cannot be made or is not a directory of this user.
std::string user_state_directory();

}  // namespace runtime::sdl
