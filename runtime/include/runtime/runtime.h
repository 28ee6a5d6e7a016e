// Running a program image: load and check it, bind its routines and DLL
// commands, run its entry routine on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/backend.h"
#include "runtime/services.h"
#include "runtime/settings.h"

namespace runtime {

// Binds a routine named by the image's routine directory to native code;
// nullptr when there is no such routine (the image is then refused).
using RoutineResolver = std::function<Routine(const std::string& name)>;

// Called by ExitProgram with the program's exit code, after the end routines
// have run and sound has stopped. Production: flush and _exit, so detached
// program threads cannot race static destruction. A hook that returns (or
// none) lets ExitProgram return to its caller: the message loop then ends and
// run_image returns the code once the entry routine is back.
using ExitHook = std::function<void(int32_t code)>;

// A row of the window's context menu, which whoever starts the program
// provides: the program image knows nothing of it. The action runs on the
// window's thread, between the program's handlers.
struct MenuEntry {
  MenuEntry(std::string row_label, std::function<void()> row_action, std::function<bool()> row_shown = {})
      : label(std::move(row_label)), action(std::move(row_action)), shown(std::move(row_shown)) {}
  std::string label;  // GBK
  std::function<void()> action;
  std::function<bool()> shown;  // asked as the menu opens; empty: always
};

// Exit code of an image that is refused at load, of a program whose window
// cannot be opened, and of one whose display went away.
inline constexpr int kLoadFailedExitCode = 1;
inline constexpr int kNoWindowExitCode = 1;
inline constexpr int kDisplayLostExitCode = 1;

// What the starter of a program gives it besides the image.
struct RunOptions {
  Settings settings;            // what the program reads through its profile-string DLL command
  std::vector<MenuEntry> menu;  // the window's menu; none: a right click does nothing
};

// Runs the image to its end and gives its exit code. A refused image is
// reported through backend.show_error and stderr, and nothing of it runs.
// One program runs at a time in a process: the service table is process-wide.
int run_image(Backend& backend, std::span<const uint8_t> image, const RoutineResolver& resolver,
              ExitHook exit_hook = {}, RunOptions options = {});

}  // namespace runtime
