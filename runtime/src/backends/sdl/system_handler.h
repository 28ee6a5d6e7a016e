// Opening a file with the desktop's handler for its type (xdg-open), as a
// file manager would, without waiting for the handler.
#pragma once

#include <string>

namespace runtime::sdl {

// The path goes to the handler as one argument of its own, no shell between:
// nothing in a file name is ever read as a command. Only absolute paths: a
// name starting with '-' would otherwise be taken for an option.
bool open_with_system_handler(const std::string& path);

}  // namespace runtime::sdl
