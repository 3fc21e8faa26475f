#ifndef ZIB_TESTS_SUPPORT_NEW_COUNTDOWN_H
#define ZIB_TESTS_SUPPORT_NEW_COUNTDOWN_H

#include <cstdint>

namespace zib_test {

// The global operator new of a test program that links this file counts, and may refuse, the
// allocations that a thread makes inside a CountdownScope: the k-th such allocation throws
// std::bad_alloc (or gives null for the nothrow forms), only that one or every one from it on.
// Outside a scope it allocates as usual. Every live block is counted, so a test can see them all
// come back.
class NewCountdown {
 public:
  // Starts counting at 0; k 0 refuses nothing.
  static void arm(std::uint64_t k, bool fromThenOn);
  static void disarm();
  // Allocations counted since the last arm.
  static std::uint64_t counted();
  static std::uint64_t refused();
  // Blocks from operator new not yet deleted, in the whole process.
  static std::int64_t liveBlocks();
};

// Marks the calls on this thread whose allocations the countdown sees.
class CountdownScope {
 public:
  CountdownScope();
  ~CountdownScope();
  CountdownScope(const CountdownScope&) = delete;
  CountdownScope& operator=(const CountdownScope&) = delete;
};

// Leaves the countdown out of the allocations a test's own bookkeeping makes inside a
// CountdownScope.
class UncountedScope {
 public:
  UncountedScope();
  ~UncountedScope();
  UncountedScope(const UncountedScope&) = delete;
  UncountedScope& operator=(const UncountedScope&) = delete;

 private:
  int saved;
};

// The countdown for the calling thread for one scope: `successes` allocations go through,
// then the next is refused, once only (failOnce) or with every one after it.
class FailingNew {
 public:
  FailingNew(std::uint64_t successes, bool failOnce);
  ~FailingNew();
  FailingNew(const FailingNew&) = delete;
  FailingNew& operator=(const FailingNew&) = delete;

  // Allocations refused so far.
  std::uint64_t failures() const { return NewCountdown::refused(); }

 private:
  CountdownScope scope;
};

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_NEW_COUNTDOWN_H
