// Readers and Writers created and destroyed over and over leave no descriptor, no block
// and no stream behind. ZIB_LIFECYCLE_CYCLES scales the count (100 in CI).
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <cstdlib>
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
#include "support/temp_dir.h"

namespace {

using zib_test::NewCountdown;

int cycles() {
  const char* value = std::getenv("ZIB_LIFECYCLE_CYCLES");
  // Zero or text that is not a number gives no cycles at all, and the leak checks then compare
  // only the set-up with itself.
  return value != nullptr ? std::atoi(value) : 100;
}

class LifecycleTest : public zib_test::TempDirTest {};

TEST_F(LifecycleTest, ReadersComeAndGoWithoutATrace) {
  const zib_test::StoredCache cache(path("cache"), 3, 3, 5);
  zib_test::writeFiles(cache.files());
  zib_test::CountingAllocator counting;
  zib_test::ScopedAllocator scope(counting);
  { zib_api::Reader warmUp(cache.basePath().c_str()); }
  // The baseline is taken after one reader has come and gone, so that anything set up once on
  // first use does not count as a leak.
  const std::size_t descriptors = zib_test::descriptorCount();
  const std::int64_t blocks = NewCountdown::liveBlocks();
  const int n = cycles();
  std::size_t delivered = 0;
  for (int i = 0; i < n; ++i) {
    zib_api::Reader reader(cache.basePath().c_str());
    // Fetching makes each reader open files and allocate; readers that were only constructed would
    // prove little.
    delivered += zib_test::fetchEveryLevel(reader, cache).delivered;
  }
  EXPECT_EQ(delivered, cache.levels().size() * static_cast<std::size_t>(n));
  EXPECT_EQ(zib_test::descriptorCount(), descriptors);
  // Global blocks are compared with the baseline, since the test itself holds some; the counting
  // allocator was installed empty and must return to zero.
  EXPECT_EQ(NewCountdown::liveBlocks(), blocks);
  EXPECT_EQ(counting.liveBlocks(), 0u);
  EXPECT_EQ(TextureCache::FilePoolTestPeer::openStreamCount(), 0u);
  std::printf("%d readers created, used and destroyed\n", n);
}

TEST_F(LifecycleTest, WritersComeAndGoWithoutATrace) {
  const std::wstring base = path("cache");
  const auto calls = zib_test::writerScript(6);
  std::vector<zib_test::CallOutcome> outcomes(calls.size());
  zib_test::MutedConsole muted;
  zib_test::CountingAllocator counting;
  zib_test::ScopedAllocator scope(counting);
  // This first build is the warm-up, and it also fills outcomes before the blocks are counted.
  zib_test::runWriter(base, calls, outcomes);
  const std::size_t descriptors = zib_test::descriptorCount();
  const std::int64_t blocks = NewCountdown::liveBlocks();
  // A fifth of the cycles: 100 gives 20 builds, and fewer than 5 gives none beyond the warm-up.
  const int n = cycles() / 5;
  // Each build runs over the cache the one before it left.
  for (int i = 0; i < n; ++i) zib_test::runWriter(base, calls, outcomes);
  // Checks the last build before the counts are compared, so whatever this check opens must be
  // released too.
  EXPECT_EQ(zib_test::checkWriterCache(base, calls, outcomes, true), "");
  EXPECT_EQ(zib_test::descriptorCount(), descriptors);
  EXPECT_EQ(NewCountdown::liveBlocks(), blocks);
  EXPECT_EQ(counting.liveBlocks(), 0u);
  EXPECT_EQ(TextureCache::FilePoolTestPeer::openStreamCount(), 0u);
}

}  // namespace
