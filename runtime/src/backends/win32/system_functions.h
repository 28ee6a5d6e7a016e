// The Windows functions a program image may declare as DLL commands, bound
// to the system's real ones by name, as the image declares them.
#pragma once

#include <functional>
#include <string_view>

#include "runtime/backend.h"

namespace runtime::win32 {

// library empty: the function is looked for in the system's own libraries.
// fonts_changed runs after a call that adds or removes a font resource.
// Empty when the function is unknown or the system lacks it.
DllCall bind_system_function(std::string_view library, std::string_view function, std::function<void()> fonts_changed);

}  // namespace runtime::win32
