// A program image running on the headless backend, for tests: its entry
// routine runs on a loop thread of its own while the test drives it through
// backend() one synchronous step at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/headless_backend.h"
#include "runtime/runtime.h"

namespace runtime {

class HeadlessProgram {
 public:
  HeadlessProgram(std::vector<uint8_t> image, RoutineResolver resolver, Size screen = {1920, 1080},
                  RunOptions options = {});
  // Shuts the program down and waits for its threads.
  ~HeadlessProgram();
  HeadlessProgram(const HeadlessProgram&) = delete;
  HeadlessProgram& operator=(const HeadlessProgram&) = delete;

  HeadlessBackend& backend() { return backend_; }
  // Runs the entry routine; returns once the program is idle (or over).
  [[nodiscard]] bool start();
  // Waits until the entry routine has returned and every program thread ended.
  [[nodiscard]] bool wait_finished() { return backend_.wait_ended(); }
  // The code ExitProgram was called with, once it was.
  std::optional<int32_t> exit_code() const;
  // run_image's result, once the entry routine has returned.
  std::optional<int> result() const;
  // A room command for the program ("add_ms 60000"), as the menu hands it
  // over; false when no program runs.
  bool room_command(std::string command);
  // A command as the page and API send it ({"command":"stop"}), carried out
  // whatever the room's state; false when it is malformed or no program runs.
  bool remote_command(std::string_view json);

 private:
  HeadlessBackend backend_;
  std::vector<uint8_t> image_;
  RoutineResolver resolver_;
  RunOptions options_;
  std::thread loop_;
  std::atomic<int32_t> exit_code_{0};
  std::atomic<bool> exited_{false};
  std::atomic<int> result_{0};
  std::atomic<bool> finished_{false};
};

}  // namespace runtime
