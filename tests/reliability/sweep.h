#ifndef ZIB_TESTS_RELIABILITY_SWEEP_H
#define ZIB_TESTS_RELIABILITY_SWEEP_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <streambuf>

#include "reliability/process.h"
#include "support/fault_file_system.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace zib_test {

// A fault sweep runs one scenario thousands of times: the console lines of commit and of
// the pool would drown the report, so the standard streams are muted for the sweep. A
// std::terminate (a bad_alloc escaping a noexcept destructor) aborts with a clear line.
class SweepTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    previousTerminate = std::set_terminate([] {
      std::fputs("std::terminate called during a fault sweep\n", stderr);
      std::abort();
    });
  }
  void TearDown() override {
    std::set_terminate(previousTerminate);
    TempDirTest::TearDown();
  }

 private:
  std::terminate_handler previousTerminate = nullptr;
};

// Mutes std::cout and std::cerr for one scope.
class MutedConsole {
 public:
  MutedConsole() : out(std::cout.rdbuf(nullptr)), err(std::cerr.rdbuf(nullptr)) {}
  ~MutedConsole() {
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
  }
  MutedConsole(const MutedConsole&) = delete;
  MutedConsole& operator=(const MutedConsole&) = delete;

 private:
  std::streambuf* out;
  std::streambuf* err;
};

// The file operations `body` makes, counted by a fault file system that fails none.
inline std::uint64_t countFileOperations(const std::function<void()>& body) {
  FaultFileSystem counting;
  ScopedFileSystem scope(counting);
  body();
  return counting.operations();
}

// Runs `body` in a child that is killed just before its k-th file operation (1-based).
inline ChildProcess::Outcome runKilledBeforeFileOperation(std::uint64_t k,
                                                          const std::function<void()>& body) {
  return ChildProcess::run([&] {
    FaultFileSystem faults;
    faults.setHook([k](std::uint64_t number, FileOp) {
      if (number == k) ChildProcess::killSelf();
    });
    ScopedFileSystem scope(faults);
    body();
  });
}

}  // namespace zib_test

#endif  // ZIB_TESTS_RELIABILITY_SWEEP_H
