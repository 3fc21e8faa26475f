// The only file of the tests that talks to the OS about processes: the library has no need
// for them, so the platform layer offers none.
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "reliability/process.h"

#if defined(__unix__) || defined(__APPLE__)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#define ZIB_TEST_HAS_FORK 1
#endif

namespace zib_test {

#if defined(ZIB_TEST_HAS_FORK)

bool ChildProcess::supported() { return true; }

int ChildProcess::start(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    int code = 0;
    try {
      body();
    } catch (...) {
      code = 3;
    }
    // No exit handlers, no test framework teardown in the child.
    ::_exit(code);
  }
  return child < 0 ? -1 : static_cast<int>(child);
}

ChildProcess::Outcome ChildProcess::run(const std::function<void()>& body,
                                        std::optional<std::chrono::microseconds> killAfter) {
  const int child = start(body);
  if (child < 0) return Outcome{};
  const auto forked = std::chrono::steady_clock::now();
  if (killAfter) {
    std::this_thread::sleep_for(*killAfter);
    ::kill(child, SIGKILL);
  }
  Outcome outcome = finish(child);
  outcome.lived = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - forked);
  return outcome;
}

ChildProcess::Outcome ChildProcess::finish(int child) {
  Outcome outcome;
  if (child < 0) return outcome;
  const auto waited = std::chrono::steady_clock::now();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  outcome.lived = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - waited);
  outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  outcome.exited = WIFEXITED(status);
  if (outcome.exited) outcome.exitCode = WEXITSTATUS(status);
  return outcome;
}

void ChildProcess::killSelf() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(9);
}

#else

bool ChildProcess::supported() { return false; }
ChildProcess::Outcome ChildProcess::run(const std::function<void()>&,
                                        std::optional<std::chrono::microseconds>) {
  return {};
}
int ChildProcess::start(const std::function<void()>&) { return -1; }
ChildProcess::Outcome ChildProcess::finish(int) { return {}; }
void ChildProcess::killSelf() { std::abort(); }

#endif

#if defined(__linux__)

bool canCountDescriptors() { return std::filesystem::is_directory("/proc/self/fd"); }

std::size_t descriptorCount() {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end;
       !error && entry != end; entry.increment(error)) {
    ++count;
  }
  // The iteration holds one descriptor of its own.
  return count == 0 ? 0 : count - 1;
}

#else

// Elsewhere (Windows, also under wine, whose /proc is the emulator's) nothing is counted.
bool canCountDescriptors() { return false; }
std::size_t descriptorCount() { return 0; }

#endif

}  // namespace zib_test
