// krnln.fne's one export. The launcher calls GetNewSock(1000) for the entry
// function and hands it the program image; the executable that carries the
// image exports its length and its routines.
#include <dlfcn.h>

#include <cstdio>
#include <unistd.h>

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

int run(const unsigned char* image) {
  void* self = dlopen(nullptr, RTLD_NOW);
  const auto* size = self ? static_cast<const uint32_t*>(dlsym(self, kImageSizeSymbol)) : nullptr;
  auto backend = runtime::make_sdl_backend();
  if (!size || !image) {
    std::fprintf(stderr, "Cannot run the program: the executable does not export %s\n", kImageSizeSymbol);
    if (backend) backend->show_error("Error", "Cannot run the program: the program image has no size");
    return runtime::kLoadFailedExitCode;
  }
  if (!backend) {
    std::fprintf(stderr, "Cannot run the program: no display\n");
    return runtime::kLoadFailedExitCode;
  }
  return runtime::run_image(*backend, {image, *size}, runtime::main_program_resolver(), end_process);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) RuntimeEntry GetNewSock(int number) {
  return number == kEntrySelector ? run : nullptr;
}
