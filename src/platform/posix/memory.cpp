#include <cstdlib>

#include "platform/platform.h"

namespace TextureCache::platform {

void* allocateAligned16(std::uint32_t size) {
  void* block = nullptr;
  // A zero-byte request still gets a block of its own, so null always means exhaustion.
  if (::posix_memalign(&block, 16, size == 0 ? 1 : size) != 0) return nullptr;
  return block;
}

void freeAligned16(void* block) { std::free(block); }

}  // namespace TextureCache::platform
