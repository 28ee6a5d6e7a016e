// The whole program image of the countdown application, and the header of
// constant offsets that its routines read constants by (host side).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asset_files.h"
#include "bytes/expected.h"

namespace app {

struct GeneratedProgram {
  std::vector<uint8_t> image;
  std::string const_offsets_header;  // C++ source
};

// pointer_size: of the target the routines are built for (4 or 8); it sizes
// the var segment.
bytes::Expected<GeneratedProgram, std::string> generate_program(const Assets& assets, uint32_t pointer_size);

}  // namespace app
