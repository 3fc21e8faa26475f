#include <malloc.h>

#include "platform/platform.h"

namespace TextureCache::platform {

void* allocateAligned16(std::uint32_t size) {
  // A zero-byte request still gets a block of its own, so null always means exhaustion.
  return _aligned_malloc(size == 0 ? 1 : size, 16);
}

void freeAligned16(void* block) { _aligned_free(block); }

}  // namespace TextureCache::platform
