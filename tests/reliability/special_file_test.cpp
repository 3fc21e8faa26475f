// A FIFO where a cache keeps its header or a data file: opening one for reading would wait
// for a writer, and for writing for a reader, for ever. Readers and Writers refuse it at
// once, and a Reader of another cache in the same process answers meanwhile.
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "reliability/cache_model.h"
#include "reliability/reader_check.h"
#include "support/temp_dir.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using zib_test::StoredCache;

constexpr auto kPromptly = std::chrono::seconds(1);

class SpecialFileTest : public zib_test::TempDirTest {};

#if !defined(_WIN32)

// Should the work hang on the FIFO anyway, opening the other end lets it go on, so that a
// failing test ends instead of hanging the suite.
bool finishesPromptly(std::future<void>& work, const std::filesystem::path& fifo) {
  if (work.wait_for(kPromptly) == std::future_status::ready) return true;
  while (work.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    for (const int mode : {O_WRONLY, O_RDONLY}) {
      const int fd = ::open(fifo.c_str(), mode | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  }
  return false;
}

TEST_F(SpecialFileTest, AFifoForACacheFileIsRefusedWhileAnotherReaderAnswers) {
  const StoredCache good(path("good"), 1, 2, 5);
  zib_test::writeFiles(good.files());
  const struct {
    const char* what;
    std::wstring fifo;
  } cases[] = {
      {"header", zib_test::headerPathOf(path("odd"))},
      {"data file", zib_test::dataFilePathOf(path("odd"), 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zib_test::removeCacheFiles(path("odd"));
    const StoredCache odd(path("odd"), 1, 2, 6);
    zib_test::writeFiles(odd.files());
    const std::filesystem::path fifo(c.fifo);
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    std::future<void> reading = std::async(std::launch::async, [&] {
      zib_api::Reader reader(odd.basePath().c_str());
      const zib_test::FetchTally tally = zib_test::fetchEveryLevel(reader, odd);
      EXPECT_TRUE(tally.none(odd.levels().size()));
    });
    std::future<void> other = std::async(std::launch::async, [&] {
      zib_api::Reader reader(good.basePath().c_str());
      EXPECT_TRUE(zib_test::fetchEveryLevel(reader, good).all(good.levels().size()));
    });
    EXPECT_TRUE(finishesPromptly(other, fifo)) << "another Reader waited for the FIFO";
    EXPECT_TRUE(finishesPromptly(reading, fifo)) << "the Reader waited for the FIFO";

    // A Writer at that base finds the FIFO where its files go, and gives up on it.
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::future<void> writing = std::async(std::launch::async, [&] {
      ::testing::internal::CaptureStderr();
      ::testing::internal::CaptureStdout();
      {
        zib_api::Writer writer(odd.basePath().c_str(), false);
        writer.addMorvaPackage("p.mvpak", "archive", 7);
      }
      ::testing::internal::GetCapturedStdout();
      ::testing::internal::GetCapturedStderr();
    });
    EXPECT_TRUE(finishesPromptly(writing, fifo)) << "the Writer waited for the FIFO";
  }
}

#else

TEST_F(SpecialFileTest, AFifoForACacheFileIsRefusedWhileAnotherReaderAnswers) {
  GTEST_SKIP() << "FIFOs in the file system are a POSIX matter";
}

#endif

}  // namespace
