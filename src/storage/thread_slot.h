#ifndef ZIB_STORAGE_THREAD_SLOT_H
#define ZIB_STORAGE_THREAD_SLOT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <type_traits>

namespace TextureCache {

// A number below 2^bits (bits 1 to 63) for the calling thread, the same at every call:
// threads that run at once mostly get different ones, so per-thread slots of a shared table
// rarely share a cache line. Computed, not thread_local: a shared library with thread-local
// destructors can never be unloaded.
inline std::size_t threadSlot(unsigned bits) {
  // Thread ids are often addresses a power of two apart: mixed, their top bits spread. Where
  // the id is one word its bits are taken as they are; the library's hash of it costs more
  // than the rest of a small read's bookkeeping.
  const std::thread::id self = std::this_thread::get_id();
  std::uint64_t id = 0;
  if constexpr (sizeof(self) == sizeof(id) && std::is_trivially_copyable_v<std::thread::id>) {
    std::memcpy(&id, &self, sizeof(id));
  } else {
    id = std::hash<std::thread::id>{}(self);
  }
  return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15u) >> (64 - bits));
}

}  // namespace TextureCache

#endif  // ZIB_STORAGE_THREAD_SLOT_H
