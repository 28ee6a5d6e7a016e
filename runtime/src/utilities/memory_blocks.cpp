#include "memory_blocks.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

namespace runtime::memory {
namespace {

std::mutex g_mutex;
std::unordered_map<const void*, size_t>& blocks() {
  // Never destroyed: a detached program thread may free a block while the process ends.
  static auto* live = new std::unordered_map<const void*, size_t>;
  return *live;
}

// A zero-byte request still gets a block of its own, as the program expects.
size_t real_size(uint32_t bytes) { return bytes ? bytes : 1; }

}  // namespace

void* allocate(uint32_t bytes) {
  void* block = std::calloc(real_size(bytes), 1);
  if (!block) return nullptr;
  try {
    std::lock_guard lock(g_mutex);
    blocks()[block] = real_size(bytes);
  } catch (const std::bad_alloc&) {
    std::free(block);
    return nullptr;
  }
  return block;
}

void* reallocate(void* block, uint32_t bytes) {
  if (!block) return allocate(bytes);
  std::lock_guard lock(g_mutex);
  void* moved = std::realloc(block, real_size(bytes));
  if (!moved) return nullptr;  // the old block stays as it was
  blocks().erase(block);
  try {
    blocks()[moved] = real_size(bytes);
  } catch (const std::bad_alloc&) {
    // Still the program's block; only its size is unknown, so no command reads it.
  }
  return moved;
}

void release(void* block) {
  if (!block) return;
  {
    std::lock_guard lock(g_mutex);
    blocks().erase(block);
  }
  std::free(block);
}

std::optional<size_t> block_size(const void* p) {
  std::lock_guard lock(g_mutex);
  const auto it = blocks().find(p);
  if (it == blocks().end()) return std::nullopt;
  return it->second;
}

}  // namespace runtime::memory
