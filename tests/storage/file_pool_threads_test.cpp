#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "storage/file_pool.h"
#include "support/fault_file_system.h"
#include "support/file_pool_peer.h"
#include "support/latch.h"
#include "support/reader_cache.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace {

using TextureCache::FilePool;
using TextureCache::FilePoolTestPeer;
using TextureCache::PooledFile;

constexpr std::size_t kCap = FilePool::kMaxOpenStreams;

// Different in every file and at every offset, so a byte from the wrong place shows.
std::uint8_t expectedByte(std::size_t file, std::size_t offset) {
  return static_cast<std::uint8_t>((offset * 31 + file * 17 + (offset >> 8)) ^ (file >> 2));
}

std::vector<std::uint8_t> fileContent(std::size_t file, std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = expectedByte(file, i);
  return bytes;
}

class FilePoolThreadsTest : public zib_test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_EQ(FilePoolTestPeer::openStreamCount(), 0u);
  }
  void TearDown() override {
    EXPECT_EQ(FilePoolTestPeer::openStreamCount(), 0u);
    TempDirTest::TearDown();
  }
  std::wstring numbered(std::size_t i) const { return path("file" + std::to_string(i)); }
};

// An open that takes long (a slow disk, a network share) holds up only the callers of its own
// file: the pool's mutex is not held while a file is opened, so another file opens and reads
// meanwhile, and a second caller of the slow file gets the stream once it is open.
TEST_F(FilePoolThreadsTest, ASlowOpenHoldsUpOnlyItsOwnFile) {
  for (std::size_t i = 0; i < 2; ++i) {
    zib_test::writeFileBytes(dir() / ("file" + std::to_string(i)), fileContent(i, 16));
  }
  zib_test::FaultFileSystem files;
  const zib_test::ScopedFileSystem scope(files);
  std::mutex lock;
  std::condition_variable changed;
  bool slowOpenStarted = false;
  bool slowOpenMayFinish = false;
  const std::wstring slowPath = numbered(0);
  std::atomic<bool> armed{false};
  files.failWhen([&, slowLeaf = zib_test::leafName(slowPath)](const std::string& operation,
                                                              const std::string& leaf) {
    if (operation != "openread" || leaf != slowLeaf || !armed.load()) return false;
    std::unique_lock<std::mutex> guard(lock);
    slowOpenStarted = true;
    changed.notify_all();
    changed.wait(guard, [&] { return slowOpenMayFinish; });
    return false;
  });
  auto letTheSlowOpenFinish = [&] {
    std::lock_guard<std::mutex> guard(lock);
    slowOpenMayFinish = true;
    changed.notify_all();
  };

  auto slow = std::make_unique<PooledFile>(numbered(0), true);
  zib_test::evictPooledStreams(dir());  // the next read of `slow` opens it again
  armed.store(true);
  std::future<bool> slowRead = std::async(std::launch::async, [&] {
    std::uint8_t byte = 0;
    return slow->readAt(&byte, 1, 3) && byte == expectedByte(0, 3);
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return slowOpenStarted; });
  }
  std::future<bool> quick = std::async(std::launch::async, [&] {
    PooledFile other(numbered(1), true);
    std::uint8_t byte = 0;
    return other.isOpen() && other.readAt(&byte, 1, 5) && byte == expectedByte(1, 5);
  });
  const bool quickAnswered = quick.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // A second caller of the slow file waits for the open under way, not in the pool's mutex.
  std::future<bool> secondSlowRead = std::async(std::launch::async, [&] {
    std::uint8_t byte = 0;
    return slow->readAt(&byte, 1, 7) && byte == expectedByte(0, 7);
  });
  letTheSlowOpenFinish();
  EXPECT_TRUE(quickAnswered) << "another file waited for the slow open";
  EXPECT_TRUE(quick.get());
  EXPECT_TRUE(slowRead.get());
  EXPECT_TRUE(secondSlowRead.get());
  slow.reset();
}

// A close can take as long as an open. The caller that evicted a stream closes it outside the
// pool's mutex, before its own open: other files open, evict and read meanwhile, and the
// evicted file's next read waits for the close, then opens the file again.
TEST_F(FilePoolThreadsTest, ASlowCloseHoldsUpOnlyItsOwnFile) {
  for (std::size_t i = 0; i < kCap + 2; ++i) {
    zib_test::writeFileBytes(dir() / ("file" + std::to_string(i)), fileContent(i, 16));
  }
  zib_test::FaultFileSystem files;
  const zib_test::ScopedFileSystem scope(files);
  // File 0 is the one released longest ago, so the next open evicts it.
  std::vector<std::unique_ptr<PooledFile>> readers;
  for (std::size_t i = 0; i < kCap; ++i) {
    readers.push_back(std::make_unique<PooledFile>(numbered(i), true));
  }
  std::atomic<bool> armed{true};
  zib_test::Latch closeStarted(1);
  zib_test::Latch closeMayFinish(1);
  files.failWhen([&, slowLeaf = zib_test::leafName(numbered(0))](const std::string& operation,
                                                                 const std::string& leaf) {
    if (operation != "close" || leaf != slowLeaf || !armed.exchange(false)) return false;
    closeStarted.count_down();
    closeMayFinish.wait();
    return false;
  });
  auto readsItsBytes = [](PooledFile& file, std::size_t i) {
    std::vector<std::uint8_t> bytes(16);
    return file.readAt(bytes.data(), 16, 0) && bytes == fileContent(i, 16);
  };

  std::future<bool> evictor = std::async(std::launch::async, [&] {
    PooledFile newcomer(numbered(kCap), true);
    return newcomer.isOpen() && readsItsBytes(newcomer, kCap);
  });
  closeStarted.wait();
  std::future<bool> other = std::async(std::launch::async, [&] {
    PooledFile another(numbered(kCap + 1), true);  // evicts file 1 meanwhile
    return another.isOpen() && readsItsBytes(another, kCap + 1) && readsItsBytes(*readers[5], 5);
  });
  const bool otherAnswered = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  std::future<bool> owner =
      std::async(std::launch::async, [&] { return readsItsBytes(*readers[0], 0); });
  const bool ownerWaited =
      owner.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
  closeMayFinish.count_down();
  EXPECT_TRUE(otherAnswered) << "another file waited for the slow close";
  EXPECT_TRUE(other.get());
  EXPECT_TRUE(ownerWaited) << "the evicted file was used before its close ended";
  EXPECT_TRUE(evictor.get());
  EXPECT_TRUE(owner.get());
  EXPECT_TRUE(FilePoolTestPeer::holdsStream(*readers[0]));
  files.failWhen(nullptr);
  readers.clear();
}

TEST_F(FilePoolThreadsTest, PoolGrowsPastTheCapWhileEveryStreamIsInUse) {
  constexpr std::size_t kThreads = kCap + 1;
  for (std::size_t i = 0; i < kThreads; ++i) {
    zib_test::writeFileBytes(dir() / ("file" + std::to_string(i)), fileContent(i, 16));
  }
  zib_test::FaultFileSystem files;
  const zib_test::ScopedFileSystem scope(files);
  std::vector<std::unique_ptr<PooledFile>> readers;
  for (std::size_t i = 0; i < kThreads; ++i) {
    readers.push_back(std::make_unique<PooledFile>(numbered(i), true));
  }
  // Opening the last one closed the first: 32 idle, one closed.
  ASSERT_FALSE(FilePoolTestPeer::holdsStream(*readers[0]));
  ASSERT_EQ(FilePoolTestPeer::idleCount(), kCap);
  ASSERT_EQ(files.closes(), 1);

  // Every read stops inside the stream until all of them are in there.
  std::atomic<std::size_t> entered{0};
  zib_test::Latch idleOnesInUse(kCap);
  zib_test::Latch allInUse(kThreads);
  zib_test::Latch mayFinish(1);
  files.failWhen([&](const std::string& operation, const std::string&) {
    if (operation != "read") return false;
    if (entered.fetch_add(1) < kCap) idleOnesInUse.count_down();
    allInUse.count_down();
    mayFinish.wait();
    return false;
  });

  std::vector<std::uint8_t> results(kThreads, 0);
  auto readInto = [&](std::size_t i) {
    std::vector<std::uint8_t> bytes(16);
    results[i] = readers[i]->readAt(bytes.data(), 16, 0) && bytes == fileContent(i, 16);
  };
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < kThreads; ++i) threads.emplace_back(readInto, i);
  idleOnesInUse.wait();
  // All 32 idle streams are in use now, so the closed file's reopen has nothing to evict.
  threads.emplace_back(readInto, 0);
  allInUse.wait();
  EXPECT_EQ(FilePoolTestPeer::inUseCount(), kThreads);
  EXPECT_EQ(FilePoolTestPeer::idleCount(), 0u);
  EXPECT_EQ(files.openStreams(), static_cast<int>(kThreads));
  EXPECT_EQ(files.closes(), 1) << "a stream in use was closed";
  mayFinish.count_down();
  for (auto& thread : threads) thread.join();
  files.failWhen(nullptr);

  for (std::size_t i = 0; i < kThreads; ++i) EXPECT_TRUE(results[i]) << "file " << i;
  EXPECT_EQ(FilePoolTestPeer::idleCount(), kThreads);
  // The next open shrinks the pool back to the cap.
  PooledFile newcomer(numbered(1), true);
  EXPECT_EQ(FilePoolTestPeer::openStreamCount(), kCap);
  EXPECT_EQ(files.openStreams(), static_cast<int>(kCap));
  readers.clear();
}

// Positioned reads of one file share its one stream: they run side by side, the pool counts
// one stream in use however many callers hold it, and it becomes idle only when the last of
// them is done.
TEST_F(FilePoolThreadsTest, SixteenReadersOfOneFileShareOneStreamAtOnce) {
  constexpr std::size_t kThreads = 16;
  constexpr std::uint32_t kLength = 64 * 1024;
  zib_test::writeFileBytes(dir() / "file0", fileContent(0, kLength));
  zib_test::FaultFileSystem files;
  const zib_test::ScopedFileSystem scope(files);
  PooledFile file(numbered(0), true);

  // Each read waits inside the stream until the test lets them go.
  std::mutex lock;
  std::condition_variable changed;
  std::size_t inside = 0;
  bool mayLeave = false;
  files.failWhen([&](const std::string& operation, const std::string&) {
    if (operation != "read") return false;
    std::unique_lock<std::mutex> hold(lock);
    ++inside;
    changed.notify_all();
    changed.wait_for(hold, std::chrono::seconds(30), [&] { return mayLeave; });
    return false;
  });
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      std::vector<std::uint8_t> bytes(1024);
      const auto offset = static_cast<std::uint32_t>(i * 4096);
      if (!file.readAt(bytes.data(), 1024, offset)) ++wrong;
      for (std::uint32_t k = 0; k < 1024; ++k) {
        if (bytes[k] != expectedByte(0, offset + k)) ++wrong;
      }
    });
  }
  {
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_TRUE(
        changed.wait_for(hold, std::chrono::seconds(30), [&] { return inside == kThreads; }))
        << "reads of one file took turns: " << inside << " of " << kThreads << " inside";
    EXPECT_EQ(FilePoolTestPeer::inUseCount(), 1u);
    EXPECT_EQ(FilePoolTestPeer::idleCount(), 0u);
    EXPECT_EQ(files.openStreams(), 1);
    mayLeave = true;
    changed.notify_all();
  }
  for (auto& thread : threads) thread.join();
  files.failWhen(nullptr);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(FilePoolTestPeer::inUseCount(), 0u);
  EXPECT_EQ(FilePoolTestPeer::idleCount(), 1u);
  EXPECT_EQ(files.opens(), 1);
}

// Sixteen threads hammer one file with positioned reads and size queries, while the pool
// keeps evicting and reopening its stream for another file: every byte must be right.
TEST_F(FilePoolThreadsTest, SixteenThreadsHammerOneFileGettingEveryByteRight) {
  constexpr std::size_t kThreads = 16;
  constexpr std::uint32_t kLength = 256 * 1024;
  constexpr int kReadsPerThread = 2000;
  zib_test::writeFileBytes(dir() / "file0", fileContent(0, kLength));
  for (std::size_t i = 1; i <= kCap; ++i) {
    zib_test::writeFileBytes(dir() / ("file" + std::to_string(i)), fileContent(i, 64));
  }
  PooledFile file(numbered(0), true);
  std::vector<std::unique_ptr<PooledFile>> others;
  for (std::size_t i = 1; i <= kCap; ++i) {
    others.push_back(std::make_unique<PooledFile>(numbered(i), true));
  }

  std::atomic<int> wrongBytes{0};
  std::atomic<int> failedCalls{0};
  zib_test::Latch start(kThreads + 1);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(77 + t);
      std::vector<std::uint8_t> bytes(16 * 1024);
      start.arrive_and_wait();
      for (int n = 0; n < kReadsPerThread; ++n) {
        if (n % 100 == 0) {
          std::uint32_t length = 0;
          if (!file.size(length) || length != kLength) ++failedCalls;
        }
        const auto length = static_cast<std::uint32_t>(1 + random() % bytes.size());
        const auto offset = static_cast<std::uint32_t>(random() % (kLength - length + 1));
        if (!file.readAt(bytes.data(), length, offset)) {
          ++failedCalls;
          continue;
        }
        for (std::uint32_t i = 0; i < length; ++i) {
          if (bytes[i] != expectedByte(0, offset + i)) ++wrongBytes;
        }
      }
    });
  }
  // Meanwhile one more thread reads 32 other files in turn, so that whenever the shared
  // stream goes idle it may be evicted, and the next reader of it reopens it.
  std::atomic<bool> done{false};
  std::thread churn([&] {
    std::vector<std::uint8_t> bytes(64);
    start.arrive_and_wait();
    for (std::size_t n = 0; !done; ++n) {
      const std::size_t i = n % kCap;
      if (!others[i]->readAt(bytes.data(), 64, 0) || bytes != fileContent(i + 1, 64)) {
        ++wrongBytes;
      }
    }
  });
  for (auto& thread : threads) thread.join();
  done = true;
  churn.join();

  EXPECT_EQ(failedCalls, 0);
  EXPECT_EQ(wrongBytes, 0);
  EXPECT_EQ(FilePoolTestPeer::inUseCount(), 0u);
  EXPECT_LE(FilePoolTestPeer::openStreamCount(), kCap);
  others.clear();
}

// A reader's data file: one PooledFile serves one caller at a time.
struct LockedFile {
  explicit LockedFile(const std::wstring& path) : file(path, true) {}
  std::mutex lock;
  PooledFile file;
  std::uint32_t next = 0;  // where a sequential read continues
};

TEST_F(FilePoolThreadsTest, SixteenReadersOverSixtyFourFilesGetEveryByteRight) {
  constexpr std::size_t kFiles = 64;
  constexpr std::size_t kThreads = 16;
  constexpr std::size_t kLength = 48 * 1024;
  constexpr int kReadsPerThread = 400;
  for (std::size_t i = 0; i < kFiles; ++i) {
    zib_test::writeFileBytes(dir() / ("file" + std::to_string(i)), fileContent(i, kLength));
  }
  std::vector<std::unique_ptr<LockedFile>> files;
  for (std::size_t i = 0; i < kFiles; ++i)
    files.push_back(std::make_unique<LockedFile>(numbered(i)));

  std::atomic<int> wrongBytes{0};
  std::atomic<int> failedReads{0};
  std::atomic<std::size_t> mostOpen{0};
  zib_test::Latch start(kThreads);
  auto work = [&](unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(4096);
    start.arrive_and_wait();
    for (int n = 0; n < kReadsPerThread; ++n) {
      const std::size_t f = random() % kFiles;
      const auto length = static_cast<std::uint32_t>(1 + random() % bytes.size());
      LockedFile& target = *files[f];
      std::scoped_lock guard(target.lock);
      std::uint32_t offset = 0;
      bool ok = false;
      const bool sequential = random() % 4 == 0 && target.next + length <= kLength;
      if (sequential) {
        offset = target.next;
        ok = target.file.read(bytes.data(), length);
      } else {
        offset = static_cast<std::uint32_t>(random() % (kLength - length + 1));
        ok = target.file.readAt(bytes.data(), length, offset);
      }
      if (!ok) {
        ++failedReads;
        continue;
      }
      // Only read() moves the sequential position.
      if (sequential) target.next = offset + length;
      for (std::uint32_t i = 0; i < length; ++i) {
        if (bytes[i] != expectedByte(f, offset + i)) ++wrongBytes;
      }
      const std::size_t open = FilePoolTestPeer::openStreamCount();
      std::size_t seen = mostOpen.load();
      while (open > seen && !mostOpen.compare_exchange_weak(seen, open)) {
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) threads.emplace_back(work, 1000 + t);
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(failedReads, 0);
  EXPECT_EQ(wrongBytes, 0);
  EXPECT_LE(mostOpen, kCap);
  EXPECT_EQ(FilePoolTestPeer::inUseCount(), 0u);
}

TEST_F(FilePoolThreadsTest, SixteenWritersOverSixtyFourFilesLandEveryByte) {
  constexpr std::size_t kFiles = 64;
  constexpr std::size_t kThreads = 16;
  constexpr std::size_t kFilesPerThread = kFiles / kThreads;
  constexpr int kAppendsPerFile = 60;
  std::vector<std::unique_ptr<PooledFile>> writers;
  for (std::size_t i = 0; i < kFiles; ++i)
    writers.push_back(std::make_unique<PooledFile>(numbered(i), false));

  std::atomic<int> failures{0};
  std::vector<std::uint32_t> totals(kFiles, 0);
  zib_test::Latch start(kThreads);
  // Each thread owns its files; chunk sizes vary so offsets are easy to get wrong.
  auto work = [&](std::size_t thread) {
    std::mt19937 random(static_cast<unsigned>(thread));
    std::vector<std::uint32_t> length(kFilesPerThread, 0);
    std::vector<std::uint8_t> chunk;
    start.arrive_and_wait();
    for (int n = 0; n < kAppendsPerFile; ++n) {
      for (std::size_t k = 0; k < kFilesPerThread; ++k) {
        const std::size_t f = thread * kFilesPerThread + k;
        chunk.resize(1 + random() % 3000);
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = expectedByte(f, length[k] + i);
        std::uint32_t offset = 0;
        if (!writers[f]->append(chunk.data(), static_cast<std::uint32_t>(chunk.size()), offset) ||
            offset != length[k]) {
          ++failures;
        }
        length[k] += static_cast<std::uint32_t>(chunk.size());
      }
    }
    for (std::size_t k = 0; k < kFilesPerThread; ++k)
      totals[thread * kFilesPerThread + k] = length[k];
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_LE(FilePoolTestPeer::openStreamCount(), kCap);
  writers.clear();

  for (std::size_t f = 0; f < kFiles; ++f) {
    const auto bytes = zib_test::readFileBytes(dir() / ("file" + std::to_string(f)));
    EXPECT_EQ(bytes, fileContent(f, totals[f])) << "file " << f;
  }
}

}  // namespace
