// The per-user directory for font files the program writes: a directory of
// its own under the user's runtime or temporary directory that nobody else can
// write, so no other user can plant or swap the font the program loads.
#pragma once

#include <string>

namespace runtime::sdl {

// $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp.
std::string user_base_directory();

// base/qhsy-fonts-<uid>/, created 0700 if missing, ending in '/'. If it is not
// a real directory of this user closed to others, reports on stderr and gives
// a path under which no file can be created.
std::string user_font_directory(const std::string& base);

}  // namespace runtime::sdl
