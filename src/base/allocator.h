#ifndef ZIB_BASE_ALLOCATOR_H
#define ZIB_BASE_ALLOCATOR_H

#include <cstdint>

#include "base/uncopyable.h"

namespace TextureCache {

// Source of every blob's storage. allocate returns null when memory runs out; it never
// throws. Implementations are stateless or lock themselves: any thread may call them.
struct IAllocator : Uncopyable {
  virtual ~IAllocator() = default;
  virtual void* allocate(std::uint32_t size) = 0;
  virtual void deallocate(void* block) = 0;
};

// Set while the library is loaded; read without locking afterwards. Tests may swap it for a
// counting or failing allocator while no buffer of the previous one is alive.
extern IAllocator* globalAllocator;

}  // namespace TextureCache

// The library's one allocator: 16-byte-aligned blocks from the C runtime.
struct DefaultAllocator : TextureCache::IAllocator {
  void* allocate(std::uint32_t size) override;
  void deallocate(void* block) override;
};

#endif  // ZIB_BASE_ALLOCATOR_H
