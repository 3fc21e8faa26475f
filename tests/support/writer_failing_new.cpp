// Replaces the global allocation functions of the whole test program. Disarmed, they are
// plain malloc and free, so every other test sees the usual behaviour; only a thread that
// holds a FailingNew has its allocations counted down. Every plain, array and sized form is
// replaced, so no block is ever handed to a deallocation function of another family.
#include "support/writer_failing_new.h"

#include <cstdlib>
#include <new>

namespace {

struct Countdown {
  bool armed;
  bool failOnce;
  std::uint64_t successesLeft;
  std::uint64_t failures;
};

// Plain data with constant initialisation: safe to touch from operator new at any time,
// thread start and exit included.
constinit thread_local Countdown countdown{false, false, 0, 0};

bool refuseThisAllocation() {
  if (!countdown.armed) return false;
  if (countdown.successesLeft > 0) {
    --countdown.successesLeft;
    return false;
  }
  ++countdown.failures;
  if (countdown.failOnce) countdown.armed = false;
  return true;
}

void* allocate(std::size_t size) {
  if (refuseThisAllocation()) throw std::bad_alloc();
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* allocateNoThrow(std::size_t size) noexcept {
  if (refuseThisAllocation()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace zib_test {

FailingNew::FailingNew(std::uint64_t successes, bool failOnce) {
  countdown = Countdown{true, failOnce, successes, 0};
}

FailingNew::~FailingNew() { countdown.armed = false; }

std::uint64_t FailingNew::failures() const { return countdown.failures; }

}  // namespace zib_test

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocateNoThrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocateNoThrow(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
