// krnln.fne on Windows: a DLL whose one export GetNewSock(1000) gives the
// entry function. The executable that carries the image exports its length
// and its routines, found with GetProcAddress on the executable's module.
#include <windows.h>

#include <cstdio>

#include "runtime/runtime.h"
#include "runtime/win32_backend.h"

namespace {

constexpr int kEntrySelector = 1000;

// Program threads (a playing alarm) may still run at exit: the process ends
// at once, without running library destructors under them.
void end_process(int32_t code) {
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
}

int run(const unsigned char* image) {
  const auto* size = reinterpret_cast<const uint32_t*>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), kImageSizeSymbol)));
  auto backend = runtime::make_win32_backend();
  if (!size || !image) {
    backend->show_error("Error", "Cannot run the program: the program image has no size");
    return runtime::kLoadFailedExitCode;
  }
  return runtime::run_image(*backend, {image, *size}, runtime::main_program_resolver(), end_process);
}

}  // namespace

extern "C" __declspec(dllexport) RuntimeEntry GetNewSock(int number) {
  return number == kEntrySelector ? run : nullptr;
}
