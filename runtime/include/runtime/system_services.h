// What a backend gives besides the window and sound: the clock, dialogs,
// the system's handler for a file, text in and out of GBK, the per-user
// folders, the image's DLL commands bound to the system, and the program's
// threads announced.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/services.h"

namespace runtime {

// A DLL command of the image bound by a backend to the system's own
// function: takes the command's arguments, gives its result.
using DllCall = std::function<uint64_t(std::span<const Arg>)>;

class SystemServices {
 public:
  virtual ~SystemServices() = default;

  // The clock.
  virtual int64_t monotonic_ms() = 0;
  virtual SystemTime local_time() = 0;
  // Blocks the calling thread (any thread) for ms on this backend's clock.
  virtual void sleep_ms(int32_t ms) = 0;

  // A blocking error dialog where a display exists; the core also writes stderr.
  virtual void show_error(std::string_view title, std::string_view message) = 0;
  // A blocking information box. The window keeps counting meanwhile: the
  // backend gives the modal turn its calls.
  virtual void show_message(std::string_view title, std::string_view text) = 0;
  // Opens a file with the system's handler for its type, without waiting
  // for it. The path is UTF-8 and absolute.
  virtual bool open_path(const std::string& path) = 0;
  // A text of the user's (a setting, in UTF-8) in GBK; what has no GBK form
  // becomes '?'.
  virtual std::string gbk_from_utf8(std::string_view utf8) = 0;
  // A text of the program's (GBK) for the page and the broker, in UTF-8.
  virtual std::string utf8_from_gbk(std::string_view gbk) = 0;

  // The special directory for per-user font files, ending in a separator.
  virtual std::string font_directory() = 0;
  // The program's per-user state directory (kept across reboots), ending in a
  // separator; created with access for the user alone. Empty when there is none.
  virtual std::string state_directory() = 0;

  // Binds a DLL command the image declares (an empty library: one of the
  // system's own) to the system's function. Empty: the core runs its own
  // equivalent of the function.
  virtual DllCall bind_dll_command(std::string_view, std::string_view) { return {}; }

  // Program threads (the one running the entry routine and those the program
  // starts) announce their start, on the starting thread, and their end, so a
  // test backend can tell when the whole program is waiting on it.
  virtual void program_thread_started() {}
  virtual void program_thread_finished() {}
};

}  // namespace runtime
