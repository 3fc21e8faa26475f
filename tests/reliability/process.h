#ifndef ZIB_TESTS_RELIABILITY_PROCESS_H
#define ZIB_TESTS_RELIABILITY_PROCESS_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace zib_test {

// Child processes for the kill tests; POSIX only (fork). Elsewhere supported() is false.
class ChildProcess {
 public:
  static bool supported();

  // How a child ended.
  struct Outcome {
    bool killed = false;  // by SIGKILL
    bool exited = false;
    int exitCode = -1;
    // From the fork's return in this process to the child's end.
    std::chrono::microseconds lived{0};
  };

  // Runs `body` in a forked child, which exits with 0 when it returns (3 when it throws).
  // With `killAfter`, the parent sends SIGKILL that long after the fork returned. Waits for
  // the end.
  static Outcome run(const std::function<void()>& body,
                     std::optional<std::chrono::microseconds> killAfter = std::nullopt);

  // Starts `body` in a forked child as run does and returns at once with the child's id
  // (-1 when none could be started); finish waits for that child's end. Fork only while this
  // process has one thread: a lock another thread holds would stay held in the child.
  static int start(const std::function<void()>& body);
  static Outcome finish(int child);

  // Ends the calling process at once, as SIGKILL does: nothing is flushed or closed.
  [[noreturn]] static void killSelf();
};

// Descriptors this process has open (/proc/self/fd); 0 where that cannot be counted.
std::size_t descriptorCount();
bool canCountDescriptors();

}  // namespace zib_test

#endif  // ZIB_TESTS_RELIABILITY_PROCESS_H
