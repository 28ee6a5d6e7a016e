// The launcher: unpacks the runtime package behind the own executable, loads
// the kernel library from the extraction directory and hands it the program
// image.
#pragma once

#include <cstdint>
#include <optional>

#include "launcher/message.h"
#include "launcher/platform.h"

namespace launcher {

// The kernel library's one export; 1000 asks for the entry function.
using GetNewSock = uintptr_t (*)(int32_t interface_number);
inline constexpr const char* kGetNewSockName = "GetNewSock";
inline constexpr int32_t kInterfaceNumber = 1000;
// The runtime's entry, given the address of the program image's first byte.
using EntryFunction = int (*)(const unsigned char* image);

inline constexpr int kFailureExitCode = 1;

struct Outcome {
  std::optional<Message> failure;  // shown to the user already
  int exit_code = 0;               // kFailureExitCode, or what the entry returned
};

// Runs every step; a failure is shown once through the platform. When the
// runtime takes over it normally ends the process itself.
[[nodiscard]] Outcome run_launcher(Platform& platform, const unsigned char* image);

}  // namespace launcher
