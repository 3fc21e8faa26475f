#ifndef ZIB_PLATFORM_VIEW_SLOTS_H
#define ZIB_PLATFORM_VIEW_SLOTS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace TextureCache::platform {

// The pool keeps at most 32 streams open in normal use; beyond this many views at once, the
// rest read by positioned reads.
constexpr std::size_t kViewSlots = 256;

// The first free entry of a fault handler's table of views, taken, with its place in `index`;
// null when every entry is taken. `Slot` has an atomic `taken`.
template <typename Slot, std::size_t N>
Slot* takeSlot(Slot (&slots)[N], std::uint32_t& index) {
  for (std::uint32_t i = 0; i < N; ++i) {
    bool free = false;
    if (slots[i].taken.compare_exchange_strong(free, true, std::memory_order_acquire)) {
      index = i;
      return &slots[i];
    }
  }
  return nullptr;
}

enum class HandlerState : int { Absent, Installing, Installed };

// Installs a fault handler once: one thread runs `install` while the others wait for it; a
// failed install leaves the state absent for the next try.
template <typename Install>
bool installOnce(std::atomic<HandlerState>& handlerState, Install install) {
  HandlerState state = handlerState.load(std::memory_order_acquire);
  while (state != HandlerState::Installed) {
    if (state == HandlerState::Absent &&
        handlerState.compare_exchange_weak(state, HandlerState::Installing,
                                           std::memory_order_acquire)) {
      const bool installed = install();
      handlerState.store(installed ? HandlerState::Installed : HandlerState::Absent,
                         std::memory_order_release);
      return installed;
    }
    std::this_thread::yield();
    state = handlerState.load(std::memory_order_acquire);
  }
  return true;
}

}  // namespace TextureCache::platform

#endif  // ZIB_PLATFORM_VIEW_SLOTS_H
