// Data files cut short underneath a Reader by a process that ignores the cache's lock. Where
// a data file is mapped, touching a page past its new end raises SIGBUS; the request must
// fail, never the process, and a host's own bus errors must still reach the host's handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "api/library.h"
#include "reader/reader_engine.h"
#include "reliability/cache_model.h"
#include "reliability/process.h"
#include "reliability/reader_check.h"
#include "support/temp_dir.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#define ZIB_TEST_HAS_SIGBUS 1
#endif

namespace {

using TextureCache::ReaderEngine;
using zib_test::Bytes;
using zib_test::StoredCache;

#if defined(ZIB_TEST_HAS_SIGBUS)

std::uint64_t pageSize() { return static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)); }

// What a foreign writer does: the file shrinks to `length` in place (same inode).
void cutTo(const std::wstring& file, std::uint64_t length) {
  std::filesystem::resize_file(std::filesystem::path(file), length);
}

// The bytes from `from` on written back in place, growing the file to its old length.
void restoreFrom(const std::wstring& file, const Bytes& bytes, std::uint64_t from) {
  std::fstream out(std::filesystem::path(file), std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(from));
  out.write(reinterpret_cast<const char*>(bytes.data() + from),
            static_cast<std::streamsize>(bytes.size() - from));
}

class CutShortTest : public zib_test::TempDirTest {
 protected:
  // Two data files of several pages each, Raw and Encoded levels in turn.
  void SetUp() override {
    TempDirTest::SetUp();
    cache = std::make_unique<StoredCache>(path("cache"), 2, 160, 5);
    zib_test::writeFiles(cache->files());
    for (std::uint32_t n = 0; n < 2; ++n) {
      const std::wstring file = zib_test::dataFilePathOf(cache->basePath(), n);
      ASSERT_GE(cache->files().at(file).size(), 4 * pageSize()) << "too short to cut in pages";
    }
  }

  const Bytes& dataBytes(std::uint32_t n) const {
    return cache->files().at(zib_test::dataFilePathOf(cache->basePath(), n));
  }

  std::unique_ptr<StoredCache> cache;
};

TEST_F(CutShortTest, ALevelPastTheNewEndFailsAndANewReaderServesTheFileAgain) {
  const std::wstring file = zib_test::dataFilePathOf(cache->basePath(), 0);
  const Bytes& bytes = dataBytes(0);
  const std::size_t levels = cache->levels().size();
  ReaderEngine reader(cache->basePath());
  ASSERT_TRUE(zib_test::fetchEveryLevel(reader, *cache).all(levels));

  const std::uint64_t cut = bytes.size() / 2 / pageSize() * pageSize();
  cutTo(file, cut);
  const zib_test::FetchTally whileShort = zib_test::fetchEveryLevel(reader, *cache);
  EXPECT_EQ(whileShort.wrong, 0u);
  EXPECT_GT(whileShort.refused, 0u) << "levels past the cut are gone";
  EXPECT_GT(whileShort.delivered, 0u) << "the other data file and the levels before the cut";

  restoreFrom(file, bytes, cut);
  EXPECT_EQ(zib_test::fetchEveryLevel(reader, *cache).wrong, 0u);
  ReaderEngine fresh(cache->basePath());
  EXPECT_TRUE(zib_test::fetchEveryLevel(fresh, *cache).all(levels));
}

TEST_F(CutShortTest, EightReadersWhileAnotherProcessCutsAndRestoresTheDataFiles) {
  if (!zib_test::ChildProcess::supported()) GTEST_SKIP() << "needs fork";
  constexpr unsigned kThreads = 8;
  const auto kRun = std::chrono::milliseconds(1500);
  // Forked before any reader thread exists; cuts at page boundaries, so that every byte a
  // reader can see is either the file's own or past its end.
  const int cutter = zib_test::ChildProcess::start([&] {
    std::mt19937 random(77);
    const auto until = std::chrono::steady_clock::now() + kRun;
    while (std::chrono::steady_clock::now() < until) {
      const std::uint32_t n = random() % 2;
      const std::wstring file = zib_test::dataFilePathOf(cache->basePath(), n);
      const Bytes& bytes = dataBytes(n);
      const std::uint64_t pages = bytes.size() / pageSize();
      const std::uint64_t cut = (random() % pages) * pageSize();
      cutTo(file, cut);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
      restoreFrom(file, bytes, cut);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
    }
  });
  ASSERT_GE(cutter, 0);

  std::atomic<bool> stop{false};
  std::atomic<std::size_t> delivered{0};
  std::atomic<std::size_t> refused{0};
  std::atomic<std::size_t> wrong{0};
  auto work = [&](unsigned seed) {
    std::mt19937 random(seed);
    std::vector<char> buffer(256);
    // Each refusal may have dropped a stream whose file is now another one: the next call
    // opens the cache afresh, as a host would after a changed file.
    auto reader = std::make_unique<ReaderEngine>(cache->basePath());
    while (!stop.load(std::memory_order_relaxed)) {
      const StoredCache::Level& level = cache->levels()[random() % cache->levels().size()];
      const auto size = static_cast<std::uint32_t>(level.bytes.size());
      if (!reader->getMipMap(level.texture.c_str(), level.side, level.side, buffer.data(), size)) {
        ++refused;
        reader = std::make_unique<ReaderEngine>(cache->basePath());
      } else if (std::equal(level.bytes.begin(), level.bytes.end(), buffer.begin())) {
        ++delivered;
      } else {
        ++wrong;
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) threads.emplace_back(work, 500 + t);
  const zib_test::ChildProcess::Outcome cut = zib_test::ChildProcess::finish(cutter);
  stop = true;
  for (auto& thread : threads) thread.join();

  EXPECT_TRUE(cut.exited && cut.exitCode == 0);
  EXPECT_EQ(wrong, 0u);
  EXPECT_GT(delivered, 0u);
  std::printf("%zu delivered, %zu refused while cut\n", delivered.load(), refused.load());
  // Whole again: a new reader serves every level.
  ReaderEngine fresh(cache->basePath());
  EXPECT_TRUE(zib_test::fetchEveryLevel(fresh, *cache).all(cache->levels().size()));
}

// The host's handler, which ends the child with a code of its own.
void hostHandler(int, siginfo_t*, void*) { ::_exit(42); }

bool hostHandlerInstalled() {
  struct sigaction current {};
  return ::sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
         current.sa_sigaction == hostHandler;
}

TEST_F(CutShortTest, AHostsOwnBusErrorsStillReachItsHandler) {
  if (!zib_test::ChildProcess::supported()) GTEST_SKIP() << "needs fork";
  const std::wstring data = zib_test::dataFilePathOf(cache->basePath(), 0);
  const std::filesystem::path hostFile = dir() / "host_file";
  zib_test::writeFileBytes(hostFile, Bytes(2 * pageSize(), 7));
  const zib_test::ChildProcess::Outcome outcome = zib_test::ChildProcess::run([&] {
    // A host that set up its handler before the library's first view.
    TextureCache::unloadLibrary();
    struct sigaction action {};
    action.sa_sigaction = hostHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, nullptr) != 0) ::_exit(10);
    TextureCache::loadLibrary();
    {
      ReaderEngine reader(cache->basePath());
      if (!zib_test::fetchEveryLevel(reader, *cache).all(cache->levels().size())) ::_exit(11);
    }
    // The handler goes at unload; the next load installs it again over the host's.
    TextureCache::unloadLibrary();
    if (!hostHandlerInstalled()) ::_exit(12);
    TextureCache::loadLibrary();
    ReaderEngine reader(cache->basePath());
    if (!zib_test::fetchEveryLevel(reader, *cache).all(cache->levels().size())) ::_exit(13);
    // A fault in the library's view stays the library's.
    cutTo(data, 0);
    if (zib_test::fetchEveryLevel(reader, *cache).wrong != 0) ::_exit(14);
    // A fault of the host's own map goes to the host.
    const int fd = ::open(hostFile.c_str(), O_RDWR);
    auto* bytes = static_cast<volatile std::uint8_t*>(
        ::mmap(nullptr, 2 * pageSize(), PROT_READ, MAP_SHARED, fd, 0));
    if (fd < 0 || bytes == MAP_FAILED || ::ftruncate(fd, 0) != 0) ::_exit(15);
    static_cast<void>(bytes[pageSize()]);
    ::_exit(16);  // no fault at all
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exitCode, 42);
}

#endif  // ZIB_TEST_HAS_SIGBUS

}  // namespace
