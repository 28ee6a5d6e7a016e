// krnln.fne's one export. The launcher calls GetNewSock(1000) for the entry
// function and hands it the program image; the executable that carries the
// image exports its length and its routines.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "program_menu.h"
#include "runtime/runtime.h"
#include "runtime/sdl_backend.h"

namespace {

constexpr int kEntrySelector = 1000;

// Detached program threads (a playing alarm) may still run at exit: _exit
// ends the process without running static destructors under them.
void end_process(int32_t code) {
  std::fflush(nullptr);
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

int run(const unsigned char* image) {
  const auto* size = static_cast<const uint32_t*>(main_program_symbol(kImageSizeSymbol));
  auto backend = runtime::make_sdl_backend();
  if (!backend) {
    std::fprintf(stderr, "Cannot run the program: no display\n");
    return runtime::kLoadFailedExitCode;
  }
  if (!size || !image) {
    std::fprintf(stderr, "Cannot run the program: the executable does not export %s\n", kImageSizeSymbol);
    backend->show_error("Error", "Cannot run the program: the executable does not tell the program image's size");
    return runtime::kLoadFailedExitCode;
  }
  return runtime::run_image(*backend, {image, *size}, resolve_routine, end_process,
                            runtime::RunOptions{runtime::program_menu(*backend)});
}

}  // namespace

extern "C" __attribute__((visibility("default"))) RuntimeEntry GetNewSock(int number) {
  return number == kEntrySelector ? run : nullptr;
}
