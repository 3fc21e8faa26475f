#ifndef ZIB_STORAGE_SPARE_SLOTS_H
#define ZIB_STORAGE_SPARE_SLOTS_H

#include <atomic>
#include <cstddef>

#include "storage/thread_slot.h"

namespace TextureCache {

// A few objects kept for reuse, for objects that cost more to allocate than the work they do
// on a small level. Any thread may take any of them; they hold nothing from one use to the
// next. Each slot has a cache line of its own, and each thread starts looking at a slot of
// its own: threads working at once then rarely touch the same line, let alone fight over it.
template <class T, unsigned Bits = 4>
class SpareSlots {
 public:
  static constexpr std::size_t kSlots = std::size_t{1} << Bits;

  // Where the calling thread starts looking, for take and keep alike.
  static std::size_t firstSlotOfThisThread() { return threadSlot(Bits); }

  // A spare object, or null when none is kept.
  T* take(std::size_t first) {
    for (std::size_t i = 0; i < kSlots; ++i) {
      Slot& slot = slots[(first + i) % kSlots];
      if (slot.load(std::memory_order_relaxed) == nullptr) continue;
      if (T* spare = slot.exchange(nullptr, std::memory_order_acquire)) return spare;
    }
    return nullptr;
  }

  // False when every slot is taken: the caller frees `object` itself.
  bool keep(T* object, std::size_t first) {
    for (std::size_t i = 0; i < kSlots; ++i) {
      Slot& slot = slots[(first + i) % kSlots];
      T* empty = nullptr;
      if (slot.compare_exchange_strong(empty, object, std::memory_order_release)) return true;
    }
    return false;
  }

  // Hands every kept object to `free`; for unload, when no thread uses the slots.
  template <class Free>
  void freeAll(Free free) {
    for (Slot& slot : slots) {
      if (T* spare = slot.exchange(nullptr)) free(spare);
    }
  }

 private:
  struct alignas(64) Slot : std::atomic<T*> {};
  Slot slots[kSlots];
};

}  // namespace TextureCache

#endif  // ZIB_STORAGE_SPARE_SLOTS_H
