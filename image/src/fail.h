// Building error values with a place and a short message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "image/error.h"

namespace image {

inline bytes::Unexpected<Error> fail(ErrorCode code, uint64_t offset, std::string message) {
  return bytes::unexpected(Error{code, offset, std::move(message)});
}

inline std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace image
