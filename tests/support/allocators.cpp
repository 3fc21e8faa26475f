#include "support/allocators.h"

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

void* FailingAllocator::allocate(std::uint32_t size) {
  std::uint64_t left = remaining.load();
  while (left > 0 && !remaining.compare_exchange_weak(left, left - 1)) {
  }
  if (left > 0) return CountingAllocator::allocate(size);
  if (once && failedOnce.exchange(true)) return CountingAllocator::allocate(size);
  ++failureCount;
  return nullptr;
}

}  // namespace zib_test
