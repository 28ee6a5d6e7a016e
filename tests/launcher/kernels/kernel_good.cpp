// A kernel library that hands out its entry and remembers the image it got.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) const unsigned char* qhsy_test_received_image = nullptr;

static int entry(const unsigned char* image) {
  qhsy_test_received_image = image;
  return 42;
}

__attribute__((visibility("default"))) uintptr_t GetNewSock(int32_t interface_number) {
  return interface_number == 1000 ? reinterpret_cast<uintptr_t>(&entry) : 0;
}
}
