#ifndef ZIB_PLATFORM_PREFETCH_H
#define ZIB_PLATFORM_PREFETCH_H

namespace TextureCache::platform {

// Asks the processor to fetch the cache line at `address` ahead of a write to it. Only a
// hint: no result depends on it, and a compiler without the builtin gets nothing.
inline void prefetchForWrite(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address, 1);
#else
  static_cast<void>(address);
#endif
}

}  // namespace TextureCache::platform

#endif  // ZIB_PLATFORM_PREFETCH_H
