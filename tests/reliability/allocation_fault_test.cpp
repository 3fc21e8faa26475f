// Every allocation of a writer build + commit and of a reader open + fetches refused in
// turn, through globalAllocator and through operator new, once and from then on: no crash,
// no terminate, no leaked block or descriptor, and the cache on disk stays sound.
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <cstdint>
#include <map>
#include <new>
#include <optional>
#include <vector>

#include "reliability/cache_model.h"
#include "reliability/process.h"
#include "reliability/reader_check.h"
#include "reliability/sweep.h"
#include "reliability/writer_script.h"
#include "storage/file_pool.h"
#include "support/allocators.h"
#include "support/file_pool_peer.h"
#include "support/new_countdown.h"

namespace {

using TextureCache::FilePoolTestPeer;
using zib_test::CallOutcome;
using zib_test::CountdownAllocator;
using zib_test::NewCountdown;
using zib_test::ScopedAllocator;

enum class Source { Allocator, OperatorNew };

struct Fault {
  Source source;
  std::uint64_t k;
  bool fromThenOn;
};

std::ostream& operator<<(std::ostream& out, const Fault& fault) {
  return out << (fault.source == Source::Allocator ? "allocator" : "operator new") << " k "
             << fault.k << (fault.fromThenOn ? " and on" : " once");
}

// Arms one countdown for a scope and disarms both at its end.
class ArmedFault {
 public:
  ArmedFault(const Fault& fault, CountdownAllocator& allocator) : target(allocator) {
    if (fault.source == Source::Allocator) {
      allocator.arm(fault.k, fault.fromThenOn);
    } else {
      NewCountdown::arm(fault.k, fault.fromThenOn);
    }
  }
  ~ArmedFault() {
    NewCountdown::disarm();
    target.disarm();
  }
  ArmedFault(const ArmedFault&) = delete;
  ArmedFault& operator=(const ArmedFault&) = delete;

 private:
  CountdownAllocator& target;
};

// What every run must leave behind: no block of either kind, no descriptor, an empty pool.
struct Baseline {
  Baseline() : blocks(NewCountdown::liveBlocks()) {}

  void expectRestored(const CountdownAllocator& allocator, const Fault& fault) const {
    EXPECT_EQ(NewCountdown::liveBlocks(), blocks) << fault;
    EXPECT_EQ(allocator.liveBlocks(), 0u) << fault;
    EXPECT_EQ(allocator.strayFrees(), 0u) << fault;
    EXPECT_EQ(zib_test::descriptorCount(), descriptors) << fault;
    EXPECT_EQ(FilePoolTestPeer::inUseCount(), 0u) << fault;
    EXPECT_EQ(FilePoolTestPeer::idleCount(), 0u) << fault;
  }

  std::int64_t blocks = 0;
  std::size_t descriptors = zib_test::descriptorCount();
};

std::vector<Fault> everyFault(std::uint64_t allocatorSites, std::uint64_t newSites) {
  std::vector<Fault> faults;
  for (const bool fromThenOn : {false, true}) {
    for (std::uint64_t k = 1; k <= allocatorSites; ++k) {
      faults.push_back({Source::Allocator, k, fromThenOn});
    }
    for (std::uint64_t k = 1; k <= newSites; ++k) {
      faults.push_back({Source::OperatorNew, k, fromThenOn});
    }
  }
  return faults;
}

class AllocationFaultTest : public zib_test::SweepTest {};

TEST_F(AllocationFaultTest, WriterBuildAndCommitSurviveEveryRefusedAllocation) {
  const std::wstring base = path("cache");
  const auto calls = zib_test::writerScript(1);
  // A cache with stored levels already lives at the path; a failed build may keep it or
  // remove it, never pair its header with other bytes.
  const zib_test::StoredCache previous(base, 2, 3, 7);
  std::vector<CallOutcome> outcomes(calls.size());
  zib_test::MutedConsole muted;

  // A first run settles what the library sets up once; the second counts the sites.
  std::uint64_t allocatorSites = 0;
  std::uint64_t newSites = 0;
  for (int run = 0; run < 2; ++run) {
    zib_test::removeCacheFiles(base);
    zib_test::writeFiles(previous.files());
    CountdownAllocator allocator;
    ScopedAllocator scope(allocator);
    NewCountdown::arm(0, false);
    zib_test::runWriter(base, calls, outcomes);
    allocatorSites = allocator.counted();
    newSites = NewCountdown::counted();
    ASSERT_EQ(zib_test::checkWriterCache(base, calls, outcomes, true), "");
  }
  ASSERT_GT(allocatorSites, 5u);
  ASSERT_GT(newSites, 50u);
  RecordProperty("allocator_sites", static_cast<int>(allocatorSites));
  RecordProperty("operator_new_sites", static_cast<int>(newSites));

  std::map<zib_test::Left, int> left;
  for (const Fault& fault : everyFault(allocatorSites, newSites)) {
    zib_test::removeCacheFiles(base);
    zib_test::writeFiles(previous.files());
    CountdownAllocator allocator;
    ScopedAllocator scope(allocator);
    const Baseline baseline;
    {
      ArmedFault armed(fault, allocator);
      zib_test::runWriter(base, calls, outcomes);
    }
    baseline.expectRestored(allocator, fault);
    EXPECT_EQ(zib_test::checkAfterFault(base, previous.files(), calls, outcomes), "") << fault;
    ++left[zib_test::whatIsLeft(base, previous.files())];
    if (HasFailure()) return;
  }
  std::printf(
      "writer: %llu allocator and %llu operator new sites, each refused once and from "
      "then on; left %d new, %d previous, %d no cache\n",
      static_cast<unsigned long long>(allocatorSites), static_cast<unsigned long long>(newSites),
      left[zib_test::Left::New], left[zib_test::Left::Previous], left[zib_test::Left::None]);
}

TEST_F(AllocationFaultTest, ReaderOpenAndFetchesSurviveEveryRefusedAllocation) {
  const zib_test::StoredCache cache(path("cache"), 3, 3, 2);
  zib_test::writeFiles(cache.files());
  const std::size_t levels = cache.levels().size();

  const auto session = [&](const Fault* fault, CountdownAllocator& allocator) {
    std::optional<zib_api::Reader> reader;
    {
      std::optional<ArmedFault> armed;
      if (fault != nullptr) armed.emplace(*fault, allocator);
      {
        zib_test::CountdownScope scope;
        try {
          reader.emplace(cache.basePath().c_str());
        } catch (const std::bad_alloc&) {
        }
      }
      if (reader) {
        const zib_test::FetchTally tally = zib_test::fetchEveryLevel(*reader, cache);
        if (fault != nullptr) {
          EXPECT_EQ(tally.wrong, 0u) << *fault;
        } else {
          EXPECT_TRUE(tally.all(levels));
        }
      }
    }
    if (fault == nullptr || !reader) return;
    // With the fault lifted the reader is whole, or empty when its open ran out of memory.
    const zib_test::FetchTally after = zib_test::fetchEveryLevel(*reader, cache);
    EXPECT_TRUE(after.all(levels) || after.none(levels))
        << *fault << ": " << after.delivered << " delivered, " << after.refused << " refused";
  };

  std::uint64_t allocatorSites = 0;
  std::uint64_t newSites = 0;
  // Both ways of reading a data file: from its view, where Encoded levels decode in place,
  // and by positioned reads, where each one allocates its stored bytes.
  for (const bool views : {true, false}) {
    const TextureCache::ScopedViews reading(views);
    for (int run = 0; run < 2; ++run) {
      CountdownAllocator allocator;
      ScopedAllocator scope(allocator);
      NewCountdown::arm(0, false);
      session(nullptr, allocator);
      allocatorSites = allocator.counted();
      newSites = NewCountdown::counted();
    }
    ASSERT_GT(allocatorSites, TextureCache::FilePoolTestPeer::viewsMade() ? 0u : 5u);
    ASSERT_GT(newSites, 10u);
    RecordProperty(views ? "allocator_sites_views" : "allocator_sites",
                   static_cast<int>(allocatorSites));
    RecordProperty(views ? "operator_new_sites_views" : "operator_new_sites",
                   static_cast<int>(newSites));

    for (const Fault& fault : everyFault(allocatorSites, newSites)) {
      CountdownAllocator allocator;
      ScopedAllocator scope(allocator);
      const Baseline baseline;
      session(&fault, allocator);
      baseline.expectRestored(allocator, fault);
      if (HasFailure()) return;
    }
  }
  // Nothing a refused allocation did stays behind for the next reader.
  zib_api::Reader fresh(cache.basePath().c_str());
  EXPECT_TRUE(zib_test::fetchEveryLevel(fresh, cache).all(levels));
  std::printf(
      "reader: %llu allocator and %llu operator new sites, each refused once and from "
      "then on\n",
      static_cast<unsigned long long>(allocatorSites), static_cast<unsigned long long>(newSites));
}

}  // namespace
