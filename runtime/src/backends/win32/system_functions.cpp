/*
 * Turns the name of a known Windows function into a callable DllCall. The name is first matched
 * against a table that pairs it with an adapter; then its address is looked up, and the adapter
 * wraps it in a closure that unpacks the command's arguments. If either step fails the result is
 * an empty DllCall, so a function of unknown signature is never called.
 */
#include "system_functions.h"

#include <windows.h>

#include <array>
#include <string>

namespace runtime::win32 {
namespace {

// Where a function of an empty library name is looked for.
constexpr std::array<const char*, 3> kSystemLibraries = {"gdi32", "kernel32", "user32"};

// A missing argument reads as null, the same as an argument of value 0.
void* argument_pointer(std::span<const Arg> args, size_t i) {
  if (i >= args.size()) return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(args[i].value));
}

using TextFunction = int(WINAPI*)(LPCSTR);
using TimeFunction = void(WINAPI*)(LPSYSTEMTIME);
static_assert(sizeof(SystemTime) == sizeof(SYSTEMTIME));

// Each known function's shape: how the command's arguments are passed to it.
DllCall call_with_text(FARPROC address, std::function<void()> fonts_changed) {
  auto function = reinterpret_cast<TextFunction>(reinterpret_cast<void*>(address));
  return [function, fonts_changed](std::span<const Arg> args) -> uint64_t {
    const int result = function(static_cast<LPCSTR>(argument_pointer(args, 0)));
    if (fonts_changed) fonts_changed();
    // Through uint32_t, so a negative int is not sign-extended: -1 comes back as 4294967295.
    return static_cast<uint32_t>(result);
  };
}

DllCall call_with_time(FARPROC address, std::function<void()>) {
  auto function = reinterpret_cast<TimeFunction>(reinterpret_cast<void*>(address));
  return [function](std::span<const Arg> args) -> uint64_t {
    // With a null or missing argument the function is not called, and the command still returns 0.
    if (auto* time = static_cast<LPSYSTEMTIME>(argument_pointer(args, 0))) function(time);
    return 0;
  };
}

struct Shape {
  std::string_view function;
  DllCall (*bind)(FARPROC, std::function<void()>);
};
constexpr std::array<Shape, 3> kShapes = {{
    {"AddFontResourceA", call_with_text},
    {"RemoveFontResourceA", call_with_text},
    {"GetLocalTime", call_with_time},
}};

FARPROC find_function(const std::string& library, const std::string& function) {
  // A module loaded here is not freed again: the bound DllCall keeps an address inside it.
  HMODULE module = GetModuleHandleA(library.c_str());
  if (!module) module = LoadLibraryA(library.c_str());
  return module ? GetProcAddress(module, function.c_str()) : nullptr;
}

}  // namespace

DllCall bind_system_function(std::string_view library, std::string_view function, std::function<void()> fonts_changed) {
  const Shape* shape = nullptr;
  for (const auto& s : kShapes)
    if (s.function == function) shape = &s;
  if (!shape) return {};
  const std::string name(function);
  FARPROC address = nullptr;
  if (library.empty()) {
    // The first library that has the name wins: GetLocalTime is not in gdi32, is found in
    // kernel32, and user32 is then not asked.
    for (const char* system_library : kSystemLibraries)
      if (!address) address = find_function(system_library, name);
  } else {
    address = find_function(std::string(library), name);
  }
  return address ? shape->bind(address, std::move(fonts_changed)) : DllCall{};
}

}  // namespace runtime::win32
