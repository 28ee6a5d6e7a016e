// A shared library that is no kernel library: it lacks GetNewSock.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uintptr_t GetOldSock(int32_t) { return 1; }
