/*
 * Test allocators that track outstanding blocks by address and can refuse a chosen allocation; the
 * countdown decides first, and a request it lets through goes on to the counting allocator, which
 * forwards it to the default one.
 */
#include "support/allocators.h"

#include "support/new_countdown.h"

namespace zib_test {

void* CountingAllocator::allocate(std::uint32_t size) {
  void* block = inner.allocate(size);
  if (block != nullptr) {
    ++allocationCount;
    std::lock_guard<std::mutex> guard(lock);
    live.insert(block);
  }
  return block;
}

void CountingAllocator::deallocate(void* block) {
  {
    // The address leaves the set before the inner allocator gets the block back: once freed, the
    // same address may be handed to another thread, whose insert must not meet the old entry.
    std::lock_guard<std::mutex> guard(lock);
    if (live.erase(block) == 0) {
      ++strayFreeCount;
      return;
    }
  }
  inner.deallocate(block);
}

std::size_t CountingAllocator::liveBlocks() const {
  std::lock_guard<std::mutex> guard(lock);
  return live.size();
}

void CountdownAllocator::arm(std::uint64_t k, bool fromThenOn) {
  seen = 0;
  refused = 0;
  onwards = fromThenOn;
  at = k;
}

void* CountdownAllocator::allocate(std::uint32_t size) {
  const std::uint64_t number = ++seen;
  const std::uint64_t k = at.load();
  if (k != 0 && (number == k || (onwards.load() && number > k))) {
    ++refused;
    return nullptr;
  }
  // The bookkeeping of the counting allocator is the test's, not the library's.
  UncountedScope uncounted;
  return CountingAllocator::allocate(size);
}

void CountdownAllocator::deallocate(void* block) {
  UncountedScope uncounted;
  CountingAllocator::deallocate(block);
}

}  // namespace zib_test
