// Building error values with a place and a short message.
#pragma once

#include <cstdint>
#include <string>

#include "image/error.h"

namespace image {

inline bytes::Unexpected<Error> fail(ErrorCode code, uint64_t offset, std::string message) {
  return bytes::unexpected(Error{code, offset, std::move(message)});
}

}  // namespace image
