/*
 * Reads levels from many threads at once through the public Reader and compares each with the
 * bytes that were written. SetUp writes the cache and fills `levels` before any thread exists;
 * after that the threads only read `levels`, so it needs no lock. The tests share one pattern:
 * threads meet at a latch, each runs fetchMany with a seed of its own, and the failure counts are
 * added to an atomic that is checked after the joins.
 */
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/cache_builder.h"
#include "support/latch.h"
#include "support/reader_cache.h"
#include "support/temp_dir.h"

namespace {

using zib_test::CacheBuilder;
using zib_test::halvingChain;

// Textures spread over three data files, raw and zlib-encoded, each with its own bytes.
class ReaderConcurrencyTest : public zib_test::TempDirTest {
 protected:
  static constexpr std::uint32_t kTextures = 48;
  static constexpr std::uint32_t kSide = 32;  // 6 levels, 32 x 32 down to 1 x 1

  void SetUp() override {
    TempDirTest::SetUp();
    CacheBuilder cache(path("cache"), 3, 0);
    for (std::uint32_t t = 0; t < kTextures; ++t) {
      levels.push_back(halvingChain(kSide, kSide, t * 100));
      // Parity picks the encoding and the remainder by three picks the file, so each of the three
      // files gets 8 raw and 8 zipped textures out of 48.
      if (t % 2 == 0) {
        cache.addRawTexture(name(t), kSide, kSide, levels.back(), t % 3);
      } else {
        cache.addZipTexture(name(t), kSide, kSide, levels.back(), t % 3);
      }
    }
    EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  }

  static std::string name(std::uint32_t t) { return zib_test::numbered("texture", t); }

  // Fetches `count` levels in an order of its own; returns how many were wrong or missing.
  std::uint32_t fetchMany(zib_api::Reader& reader, std::uint32_t seed, std::uint32_t count) {
    std::uint32_t failures = 0;
    std::uint32_t state = seed * 747796405u + 1;
    std::vector<char> buffer(kSide * kSide);
    for (std::uint32_t i = 0; i < count; ++i) {
      state = state * 1664525u + 1013904223u;
      // The low bits of such a generator repeat after few steps, so texture and level are taken
      // from higher bits.
      const std::uint32_t t = (state >> 8) % kTextures;
      const auto level = static_cast<std::uint32_t>((state >> 20) % levels[t].size());
      // Each level halves the side: level 2 is 32 >> 2 = 8 pixels wide and holds 64 bytes.
      const std::uint32_t side = kSide >> level;
      const auto& expected = levels[t][level];
      const auto size = static_cast<std::uint32_t>(expected.size());
      // Clears what the previous fetch left, which could otherwise pass for data delivered by this
      // one.
      std::memset(buffer.data(), 0, size);
      if (!reader.getMipMap(name(t).c_str(), side, side, buffer.data(), size) ||
          std::memcmp(buffer.data(), expected.data(), size) != 0) {
        ++failures;
      }
    }
    return failures;
  }

  // Expected bytes, indexed by texture and then by level.
  std::vector<std::vector<std::vector<std::uint8_t>>> levels;
};

TEST_F(ReaderConcurrencyTest, SixteenThreadsShareOneReader) {
  constexpr std::uint32_t kThreads = 16;
  zib_api::Reader reader(path("cache").c_str());
  zib_test::Latch start(kThreads);
  std::atomic<std::uint32_t> failures{0};
  std::vector<std::thread> threads;
  for (std::uint32_t i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes it while threads run; the rest is
    // captured by reference and outlives the threads, which are joined before the function ends.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      failures += fetchMany(reader, i, 300);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0u);
}

// Every texture in one data file, so sixteen threads read that file at once.
TEST_F(ReaderConcurrencyTest, SixteenThreadsHammerOneDataFile) {
  constexpr std::uint32_t kThreads = 16;
  // Uses the names and levels from SetUp again under another base path, so fetchMany can check
  // this cache without changes.
  CacheBuilder single(path("single"), 1, 0);
  for (std::uint32_t t = 0; t < kTextures; ++t) {
    if (t % 2 == 0) {
      single.addRawTexture(name(t), kSide, kSide, levels[t], 0);
    } else {
      single.addZipTexture(name(t), kSide, kSide, levels[t], 0);
    }
  }
  EXPECT_TRUE(single.write(zib_test::WrittenDataFiles::WithBytes));
  zib_api::Reader reader(path("single").c_str());
  zib_test::Latch start(kThreads);
  std::atomic<std::uint32_t> failures{0};
  std::vector<std::thread> threads;
  for (std::uint32_t i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      failures += fetchMany(reader, 500 + i, 1000);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0u);
}

TEST_F(ReaderConcurrencyTest, TwoReadersOnOneCacheInTwoThreads) {
  zib_test::Latch start(2);
  std::atomic<std::uint32_t> failures{0};
  std::vector<std::thread> threads;
  for (std::uint32_t i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      // Each thread opens its own reader before waiting at the latch, so both are open when the
      // fetching starts and the two overlap on the same files.
      zib_api::Reader reader(path("cache").c_str());
      start.arrive_and_wait();
      failures += fetchMany(reader, 100 + i, 500);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0u);
}

}  // namespace
