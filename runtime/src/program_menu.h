// The rows of the window's menu that krnln.fne gives every program it runs.
#pragma once

#include <vector>

#include "runtime/backend.h"
#include "runtime/runtime.h"

namespace runtime {

inline constexpr const char* kAboutLabel = "\xB9\xD8\xD3\xDA";  // 关于, GBK
inline constexpr const char* kAboutText = "QHSY-TimeOut 1.0.0.0";

inline std::vector<MenuEntry> program_menu(Backend& backend) {
  return {{kAboutLabel, [&backend] { backend.show_message(kAboutLabel, kAboutText); }}};
}

}  // namespace runtime
