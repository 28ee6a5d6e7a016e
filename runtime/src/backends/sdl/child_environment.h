// Variables the program sets for the libraries in its own process, and the
// environment as it was given, for the programs it starts: a setting meant
// for our Xlib (a compose cache in our cache home) is not the user's choice
// and must not reach their editor.
#pragma once

#include <string>
#include <vector>

namespace runtime::sdl {

// Sets the variable for this process unless it is already set; a variable
// set here is left out of child_environment(). Call before the process
// starts its second thread.
void set_own_variable(const char* name, const std::string& value);

// "NAME=value" of every variable but the ones set_own_variable set.
std::vector<std::string> child_environment();

}  // namespace runtime::sdl
