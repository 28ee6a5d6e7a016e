/*
 * Runs an image on a loop thread over the in-memory backend while the caller's thread drives it.
 * Commands are queued on the current Runtime, then flushed so the loop takes a turn before they
 * return. Exit code and result come back through atomics.
 */
#include "runtime/headless_program.h"

#include <utility>

#include "runtime_core.h"

namespace runtime {

HeadlessProgram::HeadlessProgram(std::vector<uint8_t> image, RoutineResolver resolver, Size screen, RunOptions options)
    : backend_(screen), image_(std::move(image)), resolver_(std::move(resolver)), options_(std::move(options)) {}

HeadlessProgram::~HeadlessProgram() {
  // Shutdown comes first: it releases the loop's waits, without which join() could block forever.
  backend_.shutdown();
  if (loop_.joinable()) loop_.join();
}

bool HeadlessProgram::start() {
  loop_ = std::thread([this] {
    auto record_exit = [this](int32_t code) {
      exit_code_ = code;
      exited_ = true;
    };
    // Moves options_ away, so one object is good for one start().
    result_ = run_image(backend_, image_, resolver_, record_exit, std::move(options_));
    // Set after result_ and before program_ended(), so whoever that call wakes finds result()
    // filled.
    finished_ = true;
    backend_.program_ended();
  });
  return backend_.wait_idle();
}

bool HeadlessProgram::room_command(std::string command) {
  Runtime* rt = Runtime::current();
  if (!rt) return false;
  rt->queue_room_command(std::move(command));
  return backend_.flush();
}

bool HeadlessProgram::remote_command(std::string_view json) {
  Runtime* rt = Runtime::current();
  auto command = remote::parse_command(json);
  if (!rt || !command) return false;
  rt->queue_remote_command(std::move(*command));
  return backend_.flush();
}

std::optional<int32_t> HeadlessProgram::exit_code() const {
  if (!exited_) return std::nullopt;
  return exit_code_.load();
}

std::optional<int> HeadlessProgram::result() const {
  if (!finished_) return std::nullopt;
  return result_.load();
}

}  // namespace runtime
