#ifndef ZIB_TESTS_SUPPORT_WRITER_FAILING_NEW_H
#define ZIB_TESTS_SUPPORT_WRITER_FAILING_NEW_H

#include <cstdint>

namespace zib_test {

// Makes the global operator new of the calling thread throw std::bad_alloc after
// `successes` allocations: once only (failOnce), or for every allocation from then on.
// Other threads are never affected, and nothing changes while no FailingNew exists.
class FailingNew {
 public:
  FailingNew(std::uint64_t successes, bool failOnce);
  ~FailingNew();
  FailingNew(const FailingNew&) = delete;
  FailingNew& operator=(const FailingNew&) = delete;

  // How many allocations of this thread were refused so far.
  std::uint64_t failures() const;
};

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_WRITER_FAILING_NEW_H
