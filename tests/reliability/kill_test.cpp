// A writer building cache B over a committed cache A, ended by SIGKILL after each of its
// file operations in turn and at random moments: a fresh Reader then sees no header, A whole
// and byte-correct, or B whole; never a header with the bytes of another cache. The same
// holds at every moment of a build that is not killed, also when removing the old header
// fails.
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "reliability/cache_model.h"
#include "reliability/process.h"
#include "reliability/reader_check.h"
#include "reliability/sweep.h"
#include "reliability/writer_script.h"
#include "support/fault_file_system.h"
#include "support/scoped_file_system.h"

namespace {

using zib_test::CallOutcome;
using zib_test::FaultFileSystem;
using zib_test::FileOp;
using zib_test::Left;

class KillTest : public zib_test::SweepTest {
 protected:
  void SetUp() override {
    SweepTest::SetUp();
    if (!zib_test::ChildProcess::supported()) GTEST_SKIP() << "needs fork (POSIX)";
    base = path("cache");
    a.emplace(base, 2, 3, 1);
    calls = zib_test::writerScript(5, 4);
    outcomes.resize(calls.size());
    // B built without a kill, for what a whole B must hold.
    zib_test::MutedConsole muted;
    restoreA();
    zib_test::runWriter(base, calls, outcomes);
    ASSERT_EQ(zib_test::checkWriterCache(base, calls, outcomes, true), "");
  }

  void restoreA() {
    zib_test::removeCacheFiles(base);
    zib_test::writeFiles(a->files());
  }

  // What a fresh reader and the files on disk show; empty when that is allowed.
  std::string checkCache() {
    const Left left = zib_test::whatIsLeft(base, a->files());
    zib_api::Reader reader(base.c_str());
    const zib_test::FetchTally tally = zib_test::fetchEveryLevel(reader, *a);
    const std::size_t levels = a->levels().size();
    switch (left) {
      case Left::None:
        return tally.none(levels) ? "" : "a reader without a header delivered levels";
      case Left::Previous:
        if (!tally.all(levels)) return "A's header does not deliver A's levels";
        return zib_test::checkAfterFault(base, a->files(), calls, outcomes);
      case Left::New:
        if (!tally.none(levels)) return "B's header delivered levels of A";
        return zib_test::checkWriterCache(base, calls, outcomes, true);
    }
    return "";
  }

  std::wstring base;
  std::optional<zib_test::StoredCache> a;
  std::vector<zib_test::WriterCall> calls;
  std::vector<CallOutcome> outcomes;  // of the build without a kill
};

TEST_F(KillTest, AfterEveryFileOperation) {
  // How many operations the build makes.
  restoreA();
  const std::uint64_t operations = zib_test::countFileOperations([&] {
    zib_test::MutedConsole muted;
    std::vector<CallOutcome> ignored(calls.size());
    zib_test::runWriter(base, calls, ignored);
  });
  ASSERT_GT(operations, 20u);

  std::map<Left, int> left;
  for (std::uint64_t k = 1; k <= operations + 1; ++k) {
    restoreA();
    const auto outcome = zib_test::runKilledBeforeFileOperation(k, [&] {
      zib_test::MutedConsole muted;
      std::vector<CallOutcome> ignored(calls.size());
      zib_test::runWriter(base, calls, ignored);
    });
    // k beyond the last operation: the build runs to its end.
    EXPECT_EQ(outcome.killed, k <= operations) << "k " << k;
    ++left[zib_test::whatIsLeft(base, a->files())];
    EXPECT_EQ(checkCache(), "") << "killed before operation " << k;
    if (HasFailure()) return;
  }
  std::printf("killed after each of %llu file operations: %d left A, %d no cache, %d B\n",
              static_cast<unsigned long long>(operations), left[Left::Previous], left[Left::None],
              left[Left::New]);
  RecordProperty("kills", static_cast<int>(operations));
}

TEST_F(KillTest, AtRandomMoments) {
  const int kills = std::getenv("ZIB_KILLS") != nullptr ? std::atoi(std::getenv("ZIB_KILLS")) : 200;
  // How long a child lives for a whole build, counted as the kill timer counts: the
  // quickest of a few, so that nearly every moment drawn below falls inside the build.
  std::chrono::microseconds whole = std::chrono::microseconds::max();
  for (int i = 0; i < 5; ++i) {
    restoreA();
    const auto outcome = zib_test::ChildProcess::run([&] {
      zib_test::MutedConsole muted;
      std::vector<CallOutcome> ignored(calls.size());
      zib_test::runWriter(base, calls, ignored);
    });
    whole = std::min(whole, outcome.lived);
  }

  std::mt19937 random(20261222);
  std::map<Left, int> left;
  int killed = 0;
  int moments = 0;
  // Until that many children were killed in the middle of their build; a moment drawn after a
  // child's end checks a whole build instead.
  for (; killed < kills && moments < 3 * kills; ++moments) {
    restoreA();
    const std::chrono::microseconds after(
        std::uniform_int_distribution<long long>(0, whole.count())(random));
    const auto outcome = zib_test::ChildProcess::run(
        [&] {
          zib_test::MutedConsole muted;
          std::vector<CallOutcome> ignored(calls.size());
          zib_test::runWriter(base, calls, ignored);
        },
        after);
    if (outcome.killed) {
      ++killed;
    } else {
      // A build quicker than the ones measured (the machine was busier then): later moments
      // are drawn within this one, or most of them would miss.
      whole = std::min(whole, outcome.lived);
    }
    ++left[zib_test::whatIsLeft(base, a->files())];
    EXPECT_EQ(checkCache(), "") << "killed after " << after.count() << " us";
    if (HasFailure()) return;
  }
  // Whatever the last kill left, the next build completes.
  {
    zib_test::MutedConsole muted;
    zib_test::runWriter(base, calls, outcomes);
  }
  EXPECT_EQ(zib_test::checkWriterCache(base, calls, outcomes, true), "");
  EXPECT_EQ(killed, kills);
  std::printf("%d kills at %d random moments within %lld us: %d left A, %d no cache, %d B\n",
              killed, moments, static_cast<long long>(whole.count()), left[Left::Previous],
              left[Left::None], left[Left::New]);
  RecordProperty("kills", killed);
}

// The disk as a reader opening the cache at that moment would find it, checked before every
// file operation of a build that runs to its end.
TEST_F(KillTest, NoMomentOfABuildPairsAHeaderWithOtherBytes) {
  struct Case {
    const char* what;
    zib_test::FileOpMask ops;
    bool fromThenOn;
  };
  const Case cases[] = {
      {"no fault", 0, false},
      {"removing the old header fails", zib_test::maskOf(FileOp::Remove), false},
      {"removing fails and existence cannot be queried",
       zib_test::maskOf(FileOp::Remove) | zib_test::maskOf(FileOp::Exists), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restoreA();
    FaultFileSystem faults;
    std::string firstProblem;
    std::uint64_t at = 0;
    faults.setHook([&](std::uint64_t number, FileOp) {
      if (!firstProblem.empty()) return;
      // Checked with the native file system: the hook runs inside the library's call.
      const Left left = zib_test::whatIsLeft(base, a->files());
      if (left == Left::Previous) {
        for (const auto& [file, bytes] : a->files()) {
          if (zib_test::readFile(file) != bytes) {
            firstProblem = "A's header over changed data files";
            at = number;
          }
        }
      }
    });
    if (c.ops != 0) faults.failAt(1, c.fromThenOn, c.ops);
    {
      zib_test::ScopedFileSystem scope(faults);
      zib_test::MutedConsole muted;
      zib_test::runWriter(base, calls, outcomes);
    }
    EXPECT_EQ(firstProblem, "") << "before file operation " << at;
    EXPECT_EQ(zib_test::checkAfterFault(base, a->files(), calls, outcomes), "");
  }
}

}  // namespace
