/*
 * Appends time-stamped lines to one file shared by the whole process. Both write and line end in
 * emit, which does nothing until open has succeeded and flushes after each line, so a reader in
 * another process sees it right away.
 */
#include "trace.h"

#include <chrono>
#include <string>

namespace runtime {

Trace& Trace::instance() {
  static Trace trace;
  return trace;
}

Trace::Trace() = default;

void Trace::open(const char* path) {
  Trace& trace = instance();
  const std::lock_guard lock(trace.mutex_);
  // The first file opened stays for good; after a failed fopen file_ is still null, so a later
  // call can try again.
  if (!path || !*path || trace.file_) return;
  trace.file_ = std::fopen(path, "a");
}

Trace::~Trace() {
  if (file_) std::fclose(file_);
}

void Trace::write(uint32_t unit, int32_t property, std::string_view value) {
  // The longest head is 27 characters, with an 11-character property such as -2147483648, so it
  // fits.
  char head[48];
  std::snprintf(head, sizeof head, "write %08X %d ", unit, property);
  emit(std::string(head) + std::string(value));
}

void Trace::line(std::string_view what) { emit(what); }

void Trace::emit(std::string_view what) {
  if (!file_) return;
  // Steady clock: the same CLOCK_MONOTONIC that a test's own timestamps use.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  std::lock_guard lock(mutex_);
  std::fprintf(file_, "%lld %.*s\n", static_cast<long long>(ms), static_cast<int>(what.size()), what.data());
  std::fflush(file_);
}

}  // namespace runtime
