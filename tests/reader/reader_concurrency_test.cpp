#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <atomic>
#include <cstddef>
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
    for (std::uint32_t t = 0; t < kTextures; ++t) {
      levels.push_back(halvingChain(kSide, kSide, t * 100));
    }
    writeCache("cache", 3);
  }

  // Every texture, raw and zlib-encoded in turn, texture t in data file t % dataFiles.
  void writeCache(const std::string& base, std::uint32_t dataFiles) {
    CacheBuilder cache(path(base), dataFiles, 0);
    for (std::uint32_t t = 0; t < kTextures; ++t) {
      if (t % 2 == 0) {
        cache.addRawTexture(name(t), kSide, kSide, levels[t], t % dataFiles);
      } else {
        cache.addZipTexture(name(t), kSide, kSide, levels[t], t % dataFiles);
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

  // Runs work(i, start) on threads 0 .. threadCount - 1 and returns the sum of what they
  // return. Each thread calls start.arrive_and_wait() once, when it is ready, so that what
  // follows runs in every thread at once.
  template <typename Work>
  static std::uint32_t sumOverThreads(std::uint32_t threadCount, Work work) {
    zib_test::Latch start(static_cast<std::ptrdiff_t>(threadCount));
    std::atomic<std::uint32_t> sum{0};
    std::vector<std::thread> threads;
    for (std::uint32_t i = 0; i < threadCount; ++i) {
      threads.emplace_back([&, i] { sum += work(i, start); });
    }
    for (auto& thread : threads) thread.join();
    return sum.load();
  }

  // Expected bytes, indexed by texture and then by level.
  std::vector<std::vector<std::vector<std::uint8_t>>> levels;
};

TEST_F(ReaderConcurrencyTest, SixteenThreadsShareOneReader) {
  constexpr std::uint32_t kThreads = 16;
  zib_api::Reader reader(path("cache").c_str());
  const std::uint32_t failures =
      sumOverThreads(kThreads, [&](std::uint32_t i, zib_test::Latch& start) {
        start.arrive_and_wait();
        return fetchMany(reader, i, 300);
      });
  EXPECT_EQ(failures, 0u);
}

// Every texture in one data file, so sixteen threads read that file at once.
TEST_F(ReaderConcurrencyTest, SixteenThreadsHammerOneDataFile) {
  constexpr std::uint32_t kThreads = 16;
  writeCache("single", 1);
  zib_api::Reader reader(path("single").c_str());
  const std::uint32_t failures =
      sumOverThreads(kThreads, [&](std::uint32_t i, zib_test::Latch& start) {
        start.arrive_and_wait();
        return fetchMany(reader, 500 + i, 1000);
      });
  EXPECT_EQ(failures, 0u);
}

TEST_F(ReaderConcurrencyTest, TwoReadersOnOneCacheInTwoThreads) {
  // Each thread opens a Reader of its own first; then both read at once.
  const std::uint32_t failures = sumOverThreads(2, [&](std::uint32_t i, zib_test::Latch& start) {
    zib_api::Reader reader(path("cache").c_str());
    start.arrive_and_wait();
    return fetchMany(reader, 100 + i, 500);
  });
  EXPECT_EQ(failures, 0u);
}

}  // namespace
