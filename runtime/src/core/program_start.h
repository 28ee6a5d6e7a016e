// What a kernel entry does with the program image it is handed, on every
// platform: the command line, the settings, the backend, the run. The entry
// supplies the platform's parts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/backend.h"
#include "runtime/presentation.h"
#include "runtime/runtime.h"
#include "runtime/settings.h"

namespace runtime {

struct StartPlatform {
  std::vector<std::string> args;  // the command line without the program's name
  SettingsEnvironment settings;
  // nullptr when there is no display to show the window on. The options are
  // what the settings ask of the window's presentation.
  std::function<std::unique_ptr<Backend>(const presentation::Options&)> make_backend;
  // Shows what --help, --version and --print-settings ask for, and a refused
  // command line: a console's text (standard output or error), or a box where
  // the program has no console.
  std::function<void(std::string_view text, bool error)> tell;
  // Reports a failure to start: standard error, and a box where one can be shown.
  std::function<void(std::string_view text)> fail;
  // The program's per-user state folder (where the remote links' secrets live).
  std::function<std::string()> state_directory;
  RoutineResolver resolver;
  const uint8_t* image = nullptr;
  const uint32_t* image_size = nullptr;  // exported by the executable; null: it tells none
  ExitHook exit_hook;
};

int start_program(const StartPlatform& platform);

// The presentation the settings ask for.
presentation::Options presentation_options(const Settings& settings);

}  // namespace runtime
