// A kernel library that supports no interface the launcher asks for.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uintptr_t GetNewSock(int32_t) { return 0; }
