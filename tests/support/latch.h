#ifndef ZIB_TESTS_SUPPORT_LATCH_H
#define ZIB_TESTS_SUPPORT_LATCH_H

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace zib_test {

// A single-use countdown that threads wait on, as std::latch, on a mutex and a condition
// variable: the MinGW runtime's std::latch waits through a proxy that can miss a wake-up,
// which hangs a test rather than failing it.
class Latch {
 public:
  explicit Latch(std::ptrdiff_t count) : remaining(count) {}
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  void count_down() {
    std::lock_guard<std::mutex> lock(mutex);
    if (remaining > 0 && --remaining == 0) reached.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex);
    reached.wait(lock, [this] { return remaining == 0; });
  }
  void arrive_and_wait() {
    count_down();
    wait();
  }

 private:
  std::mutex mutex;
  std::condition_variable reached;
  std::ptrdiff_t remaining;
};

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_LATCH_H
