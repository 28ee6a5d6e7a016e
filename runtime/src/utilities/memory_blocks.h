// The program's allocator (AllocateMemory and its kin). It remembers the size
// of every live block, so a command given a byte set that the program built
// can tell how far it may read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace runtime::memory {

void* allocate(uint32_t bytes);  // zeroed; nullptr when memory is short
void* reallocate(void* block, uint32_t bytes);
void release(void* block);
// The size of a live block that starts at p; nothing for any other address.
std::optional<size_t> block_size(const void* p);

}  // namespace runtime::memory
