#include "base/allocator.h"

#include "platform/platform.h"

namespace TextureCache {
IAllocator* globalAllocator = nullptr;
}  // namespace TextureCache

void* DefaultAllocator::allocate(std::uint32_t size) {
  return TextureCache::platform::allocateAligned16(size);
}

void DefaultAllocator::deallocate(void* block) { TextureCache::platform::freeAligned16(block); }
