// krnln.fne on Windows: a DLL whose one export GetNewSock(1000) gives the
// entry function. The executable that carries the image exports its length
// and its routines, found with GetProcAddress on the executable's module.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "program_start.h"
#include "runtime/win32_backend.h"
#include "trace.h"
#include "wide_text.h"

namespace {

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

std::vector<std::string> command_line_arguments() {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide && i < count; ++i) args.push_back(runtime::win32::wide_to_utf8(wide[i]));
  if (wide) LocalFree(wide);
  return args;
}

// A GUI executable has no console: what a console program would print is
// shown in a box (and written to standard error for a caller that reads it).
void show_box(std::string_view text, const wchar_t* caption, UINT icon) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  MessageBoxW(nullptr, runtime::win32::utf8_to_wide(text).c_str(), caption, icon | MB_OK);
}

int run(const unsigned char* image) {
  runtime::Trace::open(std::getenv("QHSY_TRACE"));
  runtime::StartPlatform p;
  p.args = command_line_arguments();
  p.settings = runtime::platform_settings_environment();
  p.make_backend = [](const runtime::presentation::Options& o) { return runtime::make_win32_backend(o); };
  p.tell = [](std::string_view text, bool error) {
    show_box(text, L"QHSY-TimeOut", error ? MB_ICONERROR : MB_ICONINFORMATION);
  };
  p.fail = [](std::string_view text) { show_box(text, L"Error", MB_ICONERROR); };
  p.state_directory = runtime::win32_state_directory;
  p.resolver = resolve_routine;
  p.image = image;
  p.image_size = static_cast<const uint32_t*>(executable_symbol(kImageSizeSymbol));
  p.exit_hook = end_process;
  return runtime::start_program(p);
}

}  // namespace

extern "C" __declspec(dllexport) RuntimeEntry GetNewSock(int number) {
  return number == kEntryInterfaceNumber ? run : nullptr;
}
