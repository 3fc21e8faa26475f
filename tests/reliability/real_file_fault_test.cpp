// Data files that go missing, shrink or are held by a writer while a Reader serves them:
// the levels concerned answer false (never other bytes), the rest go on, and service
// resumes once the file is back.
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "reliability/cache_model.h"
#include "reliability/process.h"
#include "reliability/reader_check.h"
#include "storage/file_pool.h"
#include "support/file_pool_peer.h"
#include "support/temp_dir.h"

namespace {

using zib_test::Bytes;
using zib_test::StoredCache;

// Answers per data file for every level of the cache.
struct PerFile {
  std::vector<zib_test::FetchTally> files;
};

PerFile fetchByFile(zib_api::Reader& reader, const StoredCache& cache, std::uint32_t dataFiles) {
  PerFile result;
  result.files.resize(dataFiles);
  for (std::uint32_t n = 0; n < dataFiles; ++n) {
    zib_test::FetchTally& tally = result.files[n];
    for (const auto& level : cache.levels()) {
      if (level.dataFile != n) continue;
      std::vector<char> buffer(level.bytes.size(), 0x5A);
      const bool ok = reader.getMipMap(level.texture.c_str(), level.side, level.side, buffer.data(),
                                       static_cast<unsigned>(buffer.size()));
      if (!ok) {
        ++tally.refused;
      } else if (std::equal(buffer.begin(), buffer.end(), level.bytes.begin())) {
        ++tally.delivered;
      } else {
        ++tally.wrong;
      }
    }
  }
  return result;
}

std::size_t levelsIn(const StoredCache& cache, std::uint32_t n) {
  std::size_t count = 0;
  for (const auto& level : cache.levels()) count += level.dataFile == n ? 1 : 0;
  return count;
}

class RealFileFaultTest : public zib_test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    cache.emplace(path("cache"), kFiles, 3, 3);
    zib_test::writeFiles(cache->files());
    descriptors = zib_test::descriptorCount();
  }
  void TearDown() override {
    EXPECT_EQ(zib_test::descriptorCount(), descriptors);
    TempDirTest::TearDown();
  }

  std::wstring dataFile(std::uint32_t n) const {
    return zib_test::dataFilePathOf(cache->basePath(), n);
  }
  // Replaces the bytes of data file n; true when that happened under the open stream. POSIX
  // rewrites a file under an open stream; Windows keeps a file that is open for reading
  // from being written, so there the streams are closed first.
  bool rewrite(std::uint32_t n, const Bytes& bytes) {
    zib_test::writeFiles({{dataFile(n), bytes}});
    if (zib_test::readFile(dataFile(n)) == bytes) return true;
    evictPooledStreams();
    zib_test::writeFiles({{dataFile(n), bytes}});
    EXPECT_EQ(zib_test::readFile(dataFile(n)), bytes);
    return false;
  }
  bool restore(std::uint32_t n) { return rewrite(n, cache->files().at(dataFile(n))); }

  // Closes every idle stream of the pool by opening more files than it keeps open.
  void evictPooledStreams() {
    std::vector<std::unique_ptr<TextureCache::PooledFile>> fillers;
    for (std::uint32_t i = 0; i <= TextureCache::FilePool::kMaxOpenStreams; ++i) {
      const auto filler = dir() / ("filler" + std::to_string(i));
      zib_test::writeFileBytes(filler, {1});
      fillers.push_back(std::make_unique<TextureCache::PooledFile>(filler.wstring(), true));
    }
  }

  // Every level of file `broken` is delivered or refused as said; all others are delivered.
  void expectOnly(zib_api::Reader& reader, std::uint32_t broken, bool brokenDelivered) {
    const PerFile answers = fetchByFile(reader, *cache, kFiles);
    for (std::uint32_t n = 0; n < kFiles; ++n) {
      SCOPED_TRACE(n);
      const std::size_t levels = levelsIn(*cache, n);
      const bool delivered = n != broken || brokenDelivered;
      EXPECT_TRUE(delivered ? answers.files[n].all(levels) : answers.files[n].none(levels))
          << answers.files[n].delivered << " delivered, " << answers.files[n].refused
          << " refused, " << answers.files[n].wrong << " wrong";
    }
  }

  static constexpr std::uint32_t kFiles = 3;
  std::optional<StoredCache> cache;
  std::size_t descriptors = 0;
};

TEST_F(RealFileFaultTest, MissingWhenTheCacheIsOpened) {
  std::filesystem::remove(std::filesystem::path(dataFile(1)));
  zib_api::Reader reader(cache->basePath().c_str());
  expectOnly(reader, 1, false);
  // A reader never looks for data files again; the next one finds it.
  restore(1);
  expectOnly(reader, 1, false);
  zib_api::Reader next(cache->basePath().c_str());
  expectOnly(next, 1, true);
}

TEST_F(RealFileFaultTest, DeletedAfterTheOpenAndThenEvicted) {
  zib_api::Reader reader(cache->basePath().c_str());
  expectOnly(reader, 1, true);
  std::error_code error;
  if (std::filesystem::remove(std::filesystem::path(dataFile(1)), error)) {
    // POSIX: the open stream still reads the deleted file until it is closed.
    expectOnly(reader, 1, true);
    evictPooledStreams();
  } else {
    // Windows: an open file cannot be deleted; it goes once its stream is closed.
    evictPooledStreams();
    ASSERT_TRUE(std::filesystem::remove(std::filesystem::path(dataFile(1))));
  }
  expectOnly(reader, 1, false);
  // Put back, it is another file under the name: only a reader opened afterwards reads it.
  restore(1);
  expectOnly(reader, 1, false);
  zib_api::Reader next(cache->basePath().c_str());
  expectOnly(next, 1, true);
}

// A file rewritten under the stream a Reader holds is still the file it opened: levels
// wholly inside what is left are still there, the others are not delivered. A file changed
// while no stream held it (Windows allows no other way) is not the file it opened any more.
TEST_F(RealFileFaultTest, TruncatedAfterTheOpen) {
  zib_api::Reader reader(cache->basePath().c_str());
  expectOnly(reader, 2, true);
  const Bytes& whole = cache->files().at(dataFile(2));
  const Bytes half(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  const bool underTheStream = rewrite(2, half);
  const PerFile answers = fetchByFile(reader, *cache, kFiles);
  EXPECT_EQ(answers.files[2].wrong, 0u);
  if (underTheStream) {
    EXPECT_GT(answers.files[2].delivered, 0u);
    EXPECT_GT(answers.files[2].refused, 0u);
  } else {
    EXPECT_TRUE(answers.files[2].none(levelsIn(*cache, 2)));
  }
  rewrite(2, {});
  EXPECT_TRUE(fetchByFile(reader, *cache, kFiles).files[2].none(levelsIn(*cache, 2)));
  expectOnly(reader, 2, restore(2) && underTheStream);
  zib_api::Reader next(cache->basePath().c_str());
  expectOnly(next, 2, true);
}

TEST_F(RealFileFaultTest, HeldByAWriteModeOpener) {
  zib_api::Reader reader(cache->basePath().c_str());
  expectOnly(reader, 0, true);
  evictPooledStreams();
  using TextureCache::platform::StreamMode;
  int error = 0;
  {
    auto holder =
        TextureCache::platform::nativeFileSystem().open(dataFile(0), StreamMode::Append, error);
    ASSERT_NE(holder, nullptr);
    expectOnly(reader, 0, false);
    // Held when a cache is opened: the data file is kept and tried again at each read.
    zib_api::Reader heldAtOpen(cache->basePath().c_str());
    expectOnly(heldAtOpen, 0, false);
    holder.reset();
    expectOnly(heldAtOpen, 0, true);
  }
  expectOnly(reader, 0, true);
}

}  // namespace
