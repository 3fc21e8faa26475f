#ifndef ZIB_TESTS_RELIABILITY_COUNTDOWN_ALLOCATOR_H
#define ZIB_TESTS_RELIABILITY_COUNTDOWN_ALLOCATOR_H

#include <atomic>
#include <cstdint>

#include "support/allocators.h"

namespace zib_test {

// The same countdown for globalAllocator: the k-th allocate gives null, once or from then on,
// until disarmed. Counts every block, so a test can see them all come back.
class CountdownAllocator : public CountingAllocator {
 public:
  void arm(std::uint64_t k, bool fromThenOn);
  void disarm() { at = 0; }
  std::uint64_t counted() const { return seen.load(); }
  void* allocate(std::uint32_t size) override;
  void deallocate(void* block) override;

 private:
  std::atomic<std::uint64_t> at{0};
  std::atomic<bool> onwards{false};
  std::atomic<std::uint64_t> seen{0};
};

}  // namespace zib_test

#endif  // ZIB_TESTS_RELIABILITY_COUNTDOWN_ALLOCATOR_H
