#ifndef ZIB_TESTS_SUPPORT_ALLOCATORS_H
#define ZIB_TESTS_SUPPORT_ALLOCATORS_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

#include "api/allocator.h"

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

// Succeeds `successes` times, then returns null: once only (failOnce) or from then on.
class FailingAllocator : public CountingAllocator {
 public:
  FailingAllocator(std::uint64_t successes, bool failOnce)
      : remaining(successes), once(failOnce) {}
  void* allocate(std::uint32_t size) override;
  std::uint64_t failures() const { return failureCount.load(); }

 private:
  std::atomic<std::uint64_t> remaining;
  const bool once;
  std::atomic<bool> failedOnce{false};
  std::atomic<std::uint64_t> failureCount{0};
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
