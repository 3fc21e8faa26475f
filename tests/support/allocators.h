#ifndef ZIB_TESTS_SUPPORT_ALLOCATORS_H
#define ZIB_TESTS_SUPPORT_ALLOCATORS_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

#include "base/allocator.h"

namespace zib_test {

// Counts the blocks it hands out and takes back, so a test can show every one comes back.
class CountingAllocator : public TextureCache::IAllocator {
 public:
  void* allocate(std::uint32_t size) override;
  void deallocate(void* block) override;

  std::uint64_t allocations() const { return allocationCount.load(); }
  std::size_t liveBlocks() const;
  // Blocks given back that this allocator never handed out (double or foreign frees).
  std::uint64_t strayFrees() const { return strayFreeCount.load(); }

 private:
  DefaultAllocator inner;
  mutable std::mutex lock;
  std::set<void*> live;
  std::atomic<std::uint64_t> allocationCount{0};
  std::atomic<std::uint64_t> strayFreeCount{0};
};

// The countdown of NewCountdown for globalAllocator: once armed, the k-th allocate gives
// null, that one only or every one from it on, until disarmed. Counts every block, so a test
// can see them all come back.
class CountdownAllocator : public CountingAllocator {
 public:
  CountdownAllocator() = default;
  // Armed at once: `successes` allocations go through, then the next fails, once only
  // (failOnce) or with every one after it.
  CountdownAllocator(std::uint64_t successes, bool failOnce) { arm(successes + 1, !failOnce); }

  // Starts counting at 0; k 0 refuses nothing.
  void arm(std::uint64_t k, bool fromThenOn);
  void disarm() { at = 0; }
  // Allocations counted since the last arm.
  std::uint64_t counted() const { return seen.load(); }
  std::uint64_t failures() const { return refused.load(); }
  void* allocate(std::uint32_t size) override;
  void deallocate(void* block) override;

 private:
  std::atomic<std::uint64_t> at{0};
  std::atomic<bool> onwards{false};
  std::atomic<std::uint64_t> seen{0};
  std::atomic<std::uint64_t> refused{0};
};

// Puts an allocator behind globalAllocator for one scope.
class ScopedAllocator {
 public:
  explicit ScopedAllocator(TextureCache::IAllocator& replacement)
      : previous(TextureCache::globalAllocator) {
    TextureCache::globalAllocator = &replacement;
  }
  ~ScopedAllocator() { TextureCache::globalAllocator = previous; }
  ScopedAllocator(const ScopedAllocator&) = delete;
  ScopedAllocator& operator=(const ScopedAllocator&) = delete;

 private:
  TextureCache::IAllocator* previous;
};

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_ALLOCATORS_H
