// Finding the program image inside an executable: the section ".qhimg" of an
// ELF (32 or 64 bit) or PE file. Anything else is taken as a raw image.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "bytes/expected.h"

namespace qhimage {

inline constexpr std::string_view kImageSection = ".qhimg";

struct Located {
  std::span<const uint8_t> image;
  std::string where;  // "raw image", "ELF section .qhimg at 0x..."
};

bytes::Expected<Located, std::string> locate_image(std::span<const uint8_t> file);

}  // namespace qhimage
