// What the launcher tells the user when a step fails: one message per cause,
// shown once under the caption kMessageCaption.
#pragma once

#include <cstdint>

namespace launcher {

enum class Message : uint8_t {
  CantOpenFile,
  InvalidData,
  FailedToReadData,
  InsufficientMemory,
  FailedToReadBlock,
  CantRetrieveTempDirectory,
  FailedToDecompress,
  KernelNotFound,
  FailedToLoadKernel,
  KernelInvalid,
  KernelInterfaceInvalid,
  UnsafeDirectory,
  PathTooLong,
};

inline constexpr const char* kMessageCaption = "Error";

[[nodiscard]] const char* message_text(Message message);

}  // namespace launcher
