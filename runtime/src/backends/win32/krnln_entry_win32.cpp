// krnln.fne on Windows: a DLL whose one export GetNewSock(1000) gives the
// entry function. The executable that carries the image exports its length
// and its routines, found with GetProcAddress on the executable's module.
#include <windows.h>

#include <cstdio>
#include <string>

#include "../../program_menu.h"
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

// Symbols of the executable's module (not this DLL's): the image's size and
// its routines.
void* executable_symbol(const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), name));
}

runtime::Routine resolve_routine(const std::string& name) {
  return reinterpret_cast<runtime::Routine>(executable_symbol(name.c_str()));
}

int run(const unsigned char* image) {
  const auto* size = static_cast<const uint32_t*>(executable_symbol(kImageSizeSymbol));
  auto backend = runtime::make_win32_backend();
  if (!size || !image) {
    std::fprintf(stderr, "Cannot run the program: the executable does not export %s\n", kImageSizeSymbol);
    backend->show_error("Error", "Cannot run the program: the executable does not tell the program image's size");
    return runtime::kLoadFailedExitCode;
  }
  return runtime::run_image(*backend, {image, *size}, resolve_routine, end_process,
                            runtime::RunOptions{runtime::program_menu(*backend)});
}

}  // namespace

extern "C" __declspec(dllexport) RuntimeEntry GetNewSock(int number) {
  return number == kEntrySelector ? run : nullptr;
}
