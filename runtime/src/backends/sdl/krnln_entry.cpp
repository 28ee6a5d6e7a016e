// krnln.fne's one export. The launcher calls GetNewSock(1000) for the entry
// function and hands it the program image; the executable that carries the
// image exports its length and its routines.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "program_start.h"
#include "runtime/sdl_backend.h"
#include "trace.h"
#include "user_directories.h"
#include "whole_file.h"

namespace {

// Detached program threads (a playing alarm) may still run at exit: _exit
// ends the process without running static destructors under them. Only the
// standard streams are flushed: a library's own stream may stay locked by a
// thread blocked in the system (a sound device that never takes its samples).
void end_process(int32_t code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

// Symbols of the main program: the image's size and its routines.
void* main_program_symbol(const char* name) {
  void* self = dlopen(nullptr, RTLD_NOW);
  if (!self) return nullptr;
  void* sym = dlsym(self, name);
  dlclose(self);
  return sym;
}

runtime::Routine resolve_routine(const std::string& name) {
  return reinterpret_cast<runtime::Routine>(main_program_symbol(name.c_str()));
}

// The process's arguments after its name: the launcher's main hands the
// runtime only the image, and the kernel keeps the command line for us.
std::vector<std::string> command_line_arguments() {
  const auto read = runtime::files::read_whole_file("/proc/self/cmdline", SIZE_MAX);
  const std::string all = read ? *read : std::string();
  std::vector<std::string> args;
  for (size_t start = 0; start < all.size();) {
    const size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

int run(const unsigned char* image) {
  runtime::Trace::open(std::getenv("QHSY_TRACE"));
  runtime::StartPlatform p;
  p.args = command_line_arguments();
  p.settings = runtime::platform_settings_environment();
  p.make_backend = [](const runtime::presentation::Options& o) { return runtime::make_sdl_backend(o); };
  p.tell = [](std::string_view text, bool error) {
    std::FILE* out = error ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
  };
  p.fail = [](std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    runtime::make_sdl_backend()->show_error("Error", text);
  };
  p.state_directory = runtime::sdl::user_state_directory;
  p.resolver = resolve_routine;
  p.image = image;
  p.image_size = static_cast<const uint32_t*>(main_program_symbol(kImageSizeSymbol));
  p.exit_hook = end_process;
  return runtime::start_program(p);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) RuntimeEntry GetNewSock(int number) {
  return number == kEntryInterfaceNumber ? run : nullptr;
}
