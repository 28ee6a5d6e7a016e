// The rows of the window's menu that krnln.fne gives every program it runs:
// Open settings file, the display rows where there are several displays,
// and About.
#pragma once

#include <vector>

#include "runtime/backend.h"
#include "runtime/runtime.h"
#include "runtime/settings.h"

namespace runtime {

// The backend must outlive the rows; the settings are copied.
std::vector<MenuEntry> program_menu(Backend& backend, const Settings& settings);

}  // namespace runtime
