// Caches rebuilt at the base a Reader has open: whatever the pool closed and reopened, every
// level a Reader delivers carries exactly the bytes of the cache it opened. Rebuilds come
// from a library Writer (which rewrites data file 0 in place) and from a publisher that
// renames a whole new cache into place, header last. ZIB_REBUILD_SECONDS sets how long the
// concurrent runs last (scripts/soak.sh runs them for minutes).
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "reliability/cache_model.h"
#include "reliability/process.h"
#include "storage/file_pool.h"
#include "support/temp_dir.h"

namespace {

using zib_test::Bytes;
using zib_test::StoredCache;

constexpr std::uint32_t kTexturesPerFile = 2;
// Seeds 1 and 27 name their textures alike and fill them with different bytes.
constexpr std::uint8_t kSeedA = 1;
constexpr std::uint8_t kSeedB = 27;

double rebuildSeconds() {
  const char* value = std::getenv("ZIB_REBUILD_SECONDS");
  return value != nullptr ? std::strtod(value, nullptr) : 1.0;
}

// Puts a whole cache in place the way a careful writer does: the new files beside the old
// ones, the old header removed, the data files renamed over theirs, the header last. A
// failed rename (Windows keeps open files from being replaced) leaves no header.
bool publish(const StoredCache& cache) {
  std::error_code error;
  for (const auto& [path, bytes] : cache.files()) {
    zib_test::writeFiles({{path + L".staged", bytes}});
  }
  const std::filesystem::path header(zib_test::headerPathOf(cache.basePath()));
  std::filesystem::remove(header, error);
  for (const auto& [path, bytes] : cache.files()) {
    if (path == header.wstring()) continue;
    std::filesystem::rename(path + L".staged", path, error);
    if (error) return false;
  }
  std::filesystem::rename(header.wstring() + L".staged", header, error);
  return !error;
}

// A library Writer builds a cache of one package at the base: it removes the header and
// rewrites data file 0 in place, with as many bytes as the stored cache had there.
void rebuildWithWriter(const StoredCache& cache) {
  const std::size_t size = cache.files().at(zib_test::dataFilePathOf(cache.basePath(), 0)).size();
  const std::string archive(size, 'w');
  zib_api::Writer writer(cache.basePath().c_str(), false);
  writer.addMorvaPackage("rebuilt.mvpak", archive.data(), static_cast<unsigned>(archive.size()));
}

// Closes every idle stream of the pool, so a Writer can take the files a Reader held.
void evictPooledStreams(const std::filesystem::path& folder) {
  std::vector<std::unique_ptr<TextureCache::PooledFile>> fillers;
  for (std::uint32_t i = 0; i <= TextureCache::FilePool::kMaxOpenStreams; ++i) {
    const auto filler = folder / ("filler" + std::to_string(i));
    zib_test::writeFileBytes(filler, {1});
    fillers.push_back(std::make_unique<TextureCache::PooledFile>(filler.wstring(), true));
  }
}

// Answers of Readers, each held to the cache it first answered from.
struct Answers {
  std::uint64_t delivered = 0;
  std::uint64_t refused = 0;
  std::uint64_t wrong = 0;  // true with bytes of no cache, or of another than the reader's

  void add(const Answers& other) {
    delivered += other.delivered;
    refused += other.refused;
    wrong += other.wrong;
  }
};

// One Reader and what it answered: levels of cache A or B, never both, never others.
class CheckedReader {
 public:
  CheckedReader(const StoredCache& a, const StoredCache& b)
      : reader(a.basePath().c_str()), cacheA(a), cacheB(b) {}

  void fetch(std::size_t i, Answers& answers) {
    const StoredCache::Level& level = cacheA.levels()[i];
    const Bytes& other = cacheB.levels()[i].bytes;
    Bytes buffer(level.bytes.size(), 0x5A);
    if (!reader.getMipMap(level.texture.c_str(), level.side, level.side,
                          reinterpret_cast<char*>(buffer.data()),
                          static_cast<unsigned>(buffer.size()))) {
      ++answers.refused;
      return;
    }
    const bool isA = buffer == level.bytes;
    const bool isB = buffer == other;
    if (!isA && !isB) {
      ++answers.wrong;
      return;
    }
    ++answers.delivered;
    if (isA && isB) return;  // a level both caches share tells nothing
    const int cache = isA ? 0 : 1;
    if (opened == -1) opened = cache;
    if (cache != opened) {
      --answers.delivered;
      ++answers.wrong;
    }
  }

 private:
  zib_api::Reader reader;
  const StoredCache& cacheA;
  const StoredCache& cacheB;
  int opened = -1;
};

class RebuildTest : public zib_test::TempDirTest {
 protected:
  std::wstring base() const { return path("cache"); }
  std::filesystem::path fillers() const {
    std::filesystem::create_directories(dir() / "fillers");
    return dir() / "fillers";
  }
};

enum class Rebuild { Publish, Writer };

// Readers fetch every level, the base is rebuilt, and they fetch every level again: the
// streams the pool kept read the old files; those it reopens find other files under the
// names and answer false.
TEST_F(RebuildTest, FetchRebuildFetchDeliversOnlyTheOpenedCache) {
  const struct {
    const char* what;
    std::uint32_t dataFiles;
    std::uint32_t readers;
    Rebuild rebuild;
  } cases[] = {
      {"more data files than the pool holds, published over", 40, 1, Rebuild::Publish},
      {"many readers on one data file, published over", 1, 40, Rebuild::Publish},
      {"more data files than the pool holds, rebuilt by a Writer", 40, 1, Rebuild::Writer},
      {"many readers on one data file, rebuilt by a Writer", 1, 40, Rebuild::Writer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zib_test::removeCacheFiles(base());
    const StoredCache a(base(), c.dataFiles, kTexturesPerFile, kSeedA);
    const StoredCache b(base(), c.dataFiles, kTexturesPerFile, kSeedB);
    ASSERT_TRUE(publish(a));
    std::vector<std::unique_ptr<CheckedReader>> readers;
    for (std::uint32_t r = 0; r < c.readers; ++r) {
      readers.push_back(std::make_unique<CheckedReader>(a, b));
    }
    Answers before;
    for (auto& reader : readers) {
      for (std::size_t i = 0; i < a.levels().size(); ++i) reader->fetch(i, before);
    }
    ASSERT_EQ(before.delivered, c.readers * a.levels().size());

    if (c.rebuild == Rebuild::Writer) {
      // The Writer cannot take a file while a Reader's stream holds it.
      evictPooledStreams(fillers());
      ::testing::internal::CaptureStdout();
      rebuildWithWriter(a);
      ::testing::internal::GetCapturedStdout();
      ASSERT_TRUE(std::filesystem::exists(zib_test::headerPathOf(base())));
    } else if (!publish(b)) {
      evictPooledStreams(fillers());
      ASSERT_TRUE(publish(b));
    }

    Answers after;
    for (auto& reader : readers) {
      for (std::size_t i = 0; i < a.levels().size(); ++i) reader->fetch(i, after);
    }
    EXPECT_EQ(after.wrong, 0u) << after.delivered << " delivered, " << after.refused << " refused";
    EXPECT_GT(after.refused, 0u);
    // A Reader opened now serves the new cache whole (a Writer's stores no levels).
    CheckedReader fresh(b, a);
    Answers now;
    for (std::size_t i = 0; i < b.levels().size(); ++i) fresh.fetch(i, now);
    EXPECT_EQ(now.wrong, 0u);
    EXPECT_EQ(now.delivered, c.rebuild == Rebuild::Publish ? b.levels().size() : 0u);
  }
}

// Threads fetch at random through long-lived and fresh Readers while the base is rebuilt
// over and over, by turns published whole and rewritten by a Writer, from a thread of this
// process or from another process.
TEST_F(RebuildTest, ReadersNeverMixCachesWhileTheBaseIsRebuilt) {
  for (const bool otherProcess : {false, true}) {
    SCOPED_TRACE(otherProcess ? "rebuilt by another process" : "rebuilt by a thread");
    if (otherProcess && !zib_test::ChildProcess::supported()) continue;
    zib_test::removeCacheFiles(base());
    const StoredCache a(base(), 40, kTexturesPerFile, kSeedA);
    const StoredCache b(base(), 40, kTexturesPerFile, kSeedB);
    ASSERT_TRUE(publish(a));
    const auto seconds = std::chrono::duration<double>(rebuildSeconds());

    std::atomic<std::uint64_t> rebuilds{0};
    auto rebuildFor = [&](std::chrono::duration<double> budget) {
      const auto end = std::chrono::steady_clock::now() + budget;
      // The Readers opened first find cache A whole.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (std::uint64_t round = 0; std::chrono::steady_clock::now() < end; ++round) {
        const StoredCache& next = round % 2 == 0 ? b : a;
        if (round % 4 == 3) {
          rebuildWithWriter(next);
        } else {
          publish(next);
        }
        rebuilds.fetch_add(1, std::memory_order_relaxed);
        // A moment in which Readers find a whole cache to open.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    };

    // Forked first, while this process has a single thread.
    int child = -1;
    if (otherProcess) {
      std::fflush(nullptr);  // or the child would write this process's pending output again
      child = zib_test::ChildProcess::start([&] {
        // The Writer reports files it could not take; the parent's output stays readable.
        std::freopen("/dev/null", "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        rebuildFor(seconds);
      });
      ASSERT_GE(child, 0);
    }
    std::atomic<bool> done{false};
    std::vector<Answers> perThread(8);
    std::vector<std::unique_ptr<CheckedReader>> firstReaders;
    for (std::size_t t = 0; t < perThread.size(); ++t) {
      firstReaders.push_back(std::make_unique<CheckedReader>(a, b));
    }
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < perThread.size(); ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 random(static_cast<std::uint32_t>(t));
        std::uniform_int_distribution<std::size_t> pick(0, a.levels().size() - 1);
        std::unique_ptr<CheckedReader> reader = std::move(firstReaders[t]);
        for (std::uint64_t call = 1; !done.load(std::memory_order_relaxed); ++call) {
          reader->fetch(pick(random), perThread[t]);
          // Even threads keep their first Reader; odd ones open a fresh one now and then.
          if (t % 2 == 1 && call % 64 == 0) reader = std::make_unique<CheckedReader>(a, b);
        }
      });
    }
    if (otherProcess) {
      const zib_test::ChildProcess::Outcome outcome = zib_test::ChildProcess::finish(child);
      EXPECT_TRUE(outcome.exited && outcome.exitCode == 0);
    } else {
      ::testing::internal::CaptureStderr();
      ::testing::internal::CaptureStdout();
      rebuildFor(seconds);
      ::testing::internal::GetCapturedStdout();
      ::testing::internal::GetCapturedStderr();
    }
    done.store(true);
    for (std::thread& thread : threads) thread.join();

    Answers total;
    for (const Answers& answers : perThread) total.add(answers);
    std::printf("rebuilt for %.1f s by %s: %llu delivered, %llu refused, %llu wrong\n",
                seconds.count(),
                otherProcess ? "another process"
                             : (std::to_string(rebuilds.load()) + " rounds of a thread").c_str(),
                static_cast<unsigned long long>(total.delivered),
                static_cast<unsigned long long>(total.refused),
                static_cast<unsigned long long>(total.wrong));
    EXPECT_EQ(total.wrong, 0u);
    EXPECT_GT(total.delivered, 0u);
  }
}

}  // namespace
