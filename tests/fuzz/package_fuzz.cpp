// The package reader over a whole executable in memory: trailer, block,
// unscramble, inflate, table walk. Nothing touches the disk.
#include <cstddef>
#include <cstdint>
#include <span>

#include "launcher/package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto package = launcher::read_package(std::span(data, size));
  if (package) (void)launcher::find_kernel(package->entries);
  return 0;
}
