#include "reliability/countdown_allocator.h"
#include "reliability/new_countdown.h"

namespace zib_test {

void CountdownAllocator::arm(std::uint64_t k, bool fromThenOn) {
  seen = 0;
  onwards = fromThenOn;
  at = k;
}

void* CountdownAllocator::allocate(std::uint32_t size) {
  const std::uint64_t number = ++seen;
  const std::uint64_t k = at.load();
  if (k != 0 && (number == k || (onwards.load() && number > k))) return nullptr;
  // The bookkeeping of the counting allocator is the test's, not the library's.
  UncountedScope uncounted;
  return CountingAllocator::allocate(size);
}

void CountdownAllocator::deallocate(void* block) {
  UncountedScope uncounted;
  CountingAllocator::deallocate(block);
}

}  // namespace zib_test
