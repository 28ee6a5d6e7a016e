// A diagnostic record of what a program does to its window, for tests and
// benchmarks that drive the real executable from outside: once a file is
// opened (the runtime's entry opens the one QHSY_TRACE names), every property
// write of the program, every presented frame and every sound started is
// appended to it as one line,
// "<monotonic ms> write <unit id> <property> <value>", "<ms> frame",
// "<ms> play <bytes>". Texts are written as they are (GBK).
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace runtime {

class Trace {
 public:
  // The process's trace; off until opened.
  static Trace& instance();
  // Appends to the file at path from now on; nothing for a null or empty
  // path. Call where the process starts, before any thread writes.
  static void open(const char* path);
  ~Trace();

  bool on() const { return file_ != nullptr; }
  void write(uint32_t unit, int32_t property, std::string_view value);
  void line(std::string_view what);

 private:
  Trace();
  void emit(std::string_view what);

  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

// A line in the process's trace, where it is on.
inline void trace_line(std::string_view what) {
  if (Trace& t = Trace::instance(); t.on()) t.line(what);
}

}  // namespace runtime
