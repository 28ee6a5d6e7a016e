// libFuzzer target: the program image reader never reads out of bounds, and
// what it accepts it writes back byte for byte.
#include <cstddef>
#include <cstdint>

#include "image_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!image::properties::image_round_trips({data, size})) __builtin_trap();
  return 0;
}
