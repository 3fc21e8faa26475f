// Replaces the global allocation functions of the whole test program. Outside a
// CountdownScope they are plain malloc and free, so every other test sees the usual
// behaviour. Every plain, array, sized and aligned form is replaced, so no block is ever
// handed to a deallocation function of another family.
#include "support/new_countdown.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace zib_test {
namespace {

// Shared by all threads, unlike the depth below: k of the refusal, where 0 means that no
// allocation is refused.
std::atomic<std::uint64_t> countdownAt{0};
std::atomic<bool> countdownFromThenOn{false};
std::atomic<std::uint64_t> countedAllocations{0};
std::atomic<std::uint64_t> refusedAllocations{0};
std::atomic<std::int64_t> live{0};
// Per thread, so an allocation on a thread that has not opened a scope itself is neither counted
// nor refused. A depth rather than a flag lets scopes nest.
thread_local int scopeDepth = 0;

// Whether this allocation must be refused.
bool refuse() {
  // Returning before the increment keeps allocations outside a scope from using up numbers.
  if (scopeDepth == 0) return false;
  // Numbers start at 1 after arm(). With k = 3, numbers 1 and 2 pass and 3 is refused; 4 and later
  // are refused too only when countdownFromThenOn is set.
  const std::uint64_t number = ++countedAllocations;
  const std::uint64_t k = countdownAt.load();
  const bool fail = k != 0 && (number == k || (countdownFromThenOn.load() && number > k));
  if (fail) ++refusedAllocations;
  return fail;
}

// All forms of operator new end up here, the aligned ones through allocateAligned, so one request
// is counted once whatever its form. Null means either a refusal or a failed malloc; callers treat
// both alike.
void* allocatePlain(std::size_t size) {
  if (refuse()) return nullptr;
  // malloc(0) may give null; a new-expression must not.
  void* block = std::malloc(size == 0 ? 1 : size);
  // Counted outside scopes as well, and only on success, so that it pairs with the decrement in
  // releasePlain.
  if (block != nullptr) ++live;
  return block;
}

void releasePlain(void* block) {
  if (block == nullptr) return;
  --live;
  std::free(block);
}

// Over-aligned blocks carry the pointer that malloc gave in front of them; the aligned
// delete forms take them back.
void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  // The request grows by room for the saved pointer and for the shift to an aligned address. With
  // align 64, 8-byte pointers and raw at 0x1010, the sum 0x1057 rounds down to 0x1040; the pointer
  // slot at 0x1038 still lies inside the allocation.
  const auto align = static_cast<std::uintptr_t>(alignment);
  void* raw = allocatePlain(size + align + sizeof(void*));
  if (raw == nullptr) return nullptr;
  const std::uintptr_t address =
      (reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*) + align - 1) & ~(align - 1);
  void** block = reinterpret_cast<void**>(address);
  // releaseAligned reads this slot to find the address that free needs, so it must sit directly
  // before the returned block.
  block[-1] = raw;
  return block;
}

void releaseAligned(void* block) {
  if (block != nullptr) releasePlain(static_cast<void**>(block)[-1]);
}

// Turns the null of the allocate functions into the exception that the throwing forms of operator
// new must give.
void* orThrow(void* block) {
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

// Counters and mode are set before k, which is what puts the new countdown into force.
void NewCountdown::arm(std::uint64_t k, bool fromThenOn) {
  countedAllocations = 0;
  refusedAllocations = 0;
  countdownFromThenOn = fromThenOn;
  countdownAt = k;
}

// Leaves both counters as they are, so a test can still read them after the countdown has ended.
void NewCountdown::disarm() { countdownAt = 0; }
std::uint64_t NewCountdown::counted() { return countedAllocations.load(); }
std::uint64_t NewCountdown::refused() { return refusedAllocations.load(); }
std::int64_t NewCountdown::liveBlocks() { return live.load(); }

// Depth 2 becomes 0 here and 2 again in the destructor. Scopes must therefore end in reverse order
// on the thread that opened them.
UncountedScope::UncountedScope() : saved(scopeDepth) { scopeDepth = 0; }
UncountedScope::~UncountedScope() { scopeDepth = saved; }

CountdownScope::CountdownScope() { ++scopeDepth; }
CountdownScope::~CountdownScope() { --scopeDepth; }

// The scope member is constructed before this body and destroyed after the destructor's body. With
// successes = 2, k is 3: two allocations pass and the third is refused.
FailingNew::FailingNew(std::uint64_t successes, bool failOnce) {
  NewCountdown::arm(successes + 1, !failOnce);
}

FailingNew::~FailingNew() { NewCountdown::disarm(); }

}  // namespace zib_test

using zib_test::allocateAligned;
using zib_test::allocatePlain;
using zib_test::orThrow;
using zib_test::releaseAligned;
using zib_test::releasePlain;

void* operator new(std::size_t size) { return orThrow(allocatePlain(size)); }
void* operator new[](std::size_t size) { return orThrow(allocatePlain(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocatePlain(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocatePlain(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return orThrow(allocateAligned(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return orThrow(allocateAligned(size, alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAligned(size, alignment);
}

void operator delete(void* block) noexcept { releasePlain(block); }
void operator delete[](void* block) noexcept { releasePlain(block); }
void operator delete(void* block, std::size_t) noexcept { releasePlain(block); }
void operator delete[](void* block, std::size_t) noexcept { releasePlain(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { releasePlain(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { releasePlain(block); }
// Aligned forms must not go to releasePlain directly: their block address is not the one malloc
// gave.
void operator delete(void* block, std::align_val_t) noexcept { releaseAligned(block); }
void operator delete[](void* block, std::align_val_t) noexcept { releaseAligned(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { releaseAligned(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  releaseAligned(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  releaseAligned(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  releaseAligned(block);
}
