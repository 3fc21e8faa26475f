// Many threads fetching Raw and Encoded levels from two Readers on one cache of many data
// files, every byte checked, while the number of open streams stays within the pool's cap.
// CI runs 16 threads x 1,000 fetches over 40 data files; ZIB_STRESS_THREADS, _CALLS and
// _FILES scale it up (scripts/soak.sh runs 64 x 10,000 over 100).
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "reliability/cache_model.h"
#include "reliability/process.h"
#include "storage/file_pool.h"
#include "support/fault_file_system.h"
#include "support/file_pool_peer.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace {

using TextureCache::FilePool;
using TextureCache::FilePoolTestPeer;

std::uint32_t setting(const char* name, std::uint32_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)) : fallback;
}

class StressTest : public zib_test::TempDirTest {};

TEST_F(StressTest, ManyThreadsTwoReadersEveryByteChecked) {
  const std::uint32_t threads = setting("ZIB_STRESS_THREADS", 16);
  const std::uint32_t calls = setting("ZIB_STRESS_CALLS", 1000);
  const std::uint32_t files = setting("ZIB_STRESS_FILES", 40);
  const zib_test::StoredCache cache(path("cache"), files, 3, 9);
  zib_test::writeFiles(cache.files());
  const auto& levels = cache.levels();
  // The levels of data file 0, which a quarter of the threads hammer.
  std::vector<std::size_t> hot;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (levels[i].dataFile == 0) hot.push_back(i);
  }

  const std::size_t descriptors = zib_test::descriptorCount();
  // Counts the streams really open, beside the pool's own bookkeeping.
  zib_test::FaultFileSystem counting;
  zib_test::ScopedFileSystem scope(counting);
  // In use at once: at most one stream per thread; open: within the cap unless more are in
  // use than it allows.
  const std::int64_t cap = std::max<std::int64_t>(FilePool::kMaxOpenStreams, threads);
  std::atomic<std::uint64_t> delivered{0};
  std::atomic<std::uint64_t> wrong{0};
  std::atomic<std::uint64_t> refused{0};
  std::atomic<std::int64_t> mostOpen{0};
  std::atomic<std::uint64_t> overCap{0};
  // A caller closes the streams it evicted before it opens its own, so at every open the
  // count, with this one, is no more than the cap.
  counting.setHook([&](std::uint64_t, zib_test::FileOp op) {
    if (op == zib_test::FileOp::Open && counting.openStreams() + 1 > cap) ++overCap;
  });
  {
    zib_api::Reader first(cache.basePath().c_str());
    zib_api::Reader second(cache.basePath().c_str());
    std::vector<std::thread> workers;
    for (std::uint32_t t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        zib_api::Reader& reader = t % 2 == 0 ? first : second;
        std::mt19937 random(t);
        std::vector<char> buffer(256);
        for (std::uint32_t call = 0; call < calls; ++call) {
          const std::size_t pick =
              t % 4 == 0 ? hot[random() % hot.size()] : random() % levels.size();
          const auto& level = levels[pick];
          const auto size = static_cast<unsigned>(level.bytes.size());
          if (!reader.getMipMap(level.texture.c_str(), level.side, level.side, buffer.data(),
                                size)) {
            ++refused;
          } else if (std::equal(level.bytes.begin(), level.bytes.end(), buffer.begin())) {
            ++delivered;
          } else {
            ++wrong;
          }
          const std::int64_t open = counting.openStreams();
          std::int64_t seen = mostOpen.load();
          while (open > seen && !mostOpen.compare_exchange_weak(seen, open)) {
          }
          if (open > cap || static_cast<std::int64_t>(FilePoolTestPeer::openStreamCount()) > cap) {
            ++overCap;
          }
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
  }
  counting.setHook(nullptr);
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_EQ(refused.load(), 0u);
  EXPECT_EQ(delivered.load(), std::uint64_t{threads} * calls);
  EXPECT_EQ(overCap.load(), 0u) << "most open at once: " << mostOpen.load();
  EXPECT_LE(mostOpen.load(), cap);
  // Every Reader gone: no stream, no descriptor.
  EXPECT_EQ(counting.openStreams(), 0);
  EXPECT_EQ(FilePoolTestPeer::openStreamCount(), 0u);
  EXPECT_EQ(zib_test::descriptorCount(), descriptors);
  std::printf(
      "%u threads x %u fetches over %u data files (%zu levels): all delivered, at most "
      "%lld streams open\n",
      threads, calls, files, levels.size(), static_cast<long long>(mostOpen.load()));
}

}  // namespace
