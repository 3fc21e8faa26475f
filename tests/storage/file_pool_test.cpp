/*
 * Runs PooledFile on a single thread against the pool of open streams that its objects share. A
 * file takes a stream for one operation and hands it back; the idle stream stays open until
 * another file needs the room, and the next operation then has to reopen it. The tests force that
 * by opening kCap new files, and check that reads, appends and sizes carry on as if nothing had
 * closed. The pool outlives a test, so the fixture checks that it is empty before and after each
 * one. FilePoolTestPeer shows the pool's counts, and a replaceable file system counts opens, fails
 * appends or drops their data.
 */
#include "storage/file_pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/fault_file_system.h"
#include "support/file_pool_peer.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace {

using ::testing::ElementsAreArray;
using TextureCache::FilePool;
using TextureCache::FilePoolTestPeer;
using TextureCache::PooledFile;

constexpr std::size_t kCap = FilePool::kMaxOpenStreams;
// The tests add the errno value and a newline, then compare with all of stderr, so a second
// message or a changed wording fails them.
const std::string kOpenFailure = "Error while opening the file, errno:";

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Values repeat after 256 bytes. The tests ask for 100 at most, so each byte equals its own offset
// and a read from the wrong place shows.
std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

class FilePoolTest : public zib_test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // A fatal failure here skips the test body, whose counts would mean nothing with foreign
    // streams in the pool.
    ASSERT_EQ(FilePoolTestPeer::openStreamCount(), 0u) << "an earlier test left streams open";
  }
  void TearDown() override {
    // Destroying every PooledFile hands every stream back.
    EXPECT_EQ(FilePoolTestPeer::inUseCount(), 0u);
    EXPECT_EQ(FilePoolTestPeer::idleCount(), 0u);
    TempDirTest::TearDown();
  }

  // Files that only take up room in the pool.
  std::vector<std::unique_ptr<PooledFile>> fillers(std::size_t n, const std::string& prefix) {
    std::vector<std::unique_ptr<PooledFile>> files;
    for (std::size_t i = 0; i < n; ++i) {
      // Write mode creates the file, so the name must be unused. Each constructor opens its stream
      // and hands it back at once, which makes the first element the one released longest ago.
      files.push_back(std::make_unique<PooledFile>(path(prefix + std::to_string(i)), false));
    }
    return files;
  }

  // Pushes every other stream out of the pool by opening kCap new files.
  // Each time under new names: a file for writing is always a new one.
  void evictEverything() { fillers(kCap, "evictor" + std::to_string(++evictions) + "_"); }
  // Raised before use: the first call creates evictor1_0, evictor1_1 and so on, the second
  // evictor2_0. A repeated number would name files that exist, their opens would be refused, and
  // nothing would be evicted.
  int evictions = 0;
};

TEST_F(FilePoolTest, WriterCreatesANewFileAtConstructionAndNeverWritesIntoOneThatIsThere) {
  {
    PooledFile file(path("new"), false);
    EXPECT_TRUE(file.isOpen());
    EXPECT_TRUE(std::filesystem::exists(dir() / "new"));
    EXPECT_EQ(std::filesystem::file_size(dir() / "new"), 0u);
    // Opened and handed back: idle, not in use.
    EXPECT_TRUE(FilePoolTestPeer::holdsStream(file));
    EXPECT_EQ(FilePoolTestPeer::inUseCount(), 0u);
    EXPECT_EQ(FilePoolTestPeer::idleCount(), 1u);
  }
  zib_test::writeFileBytes(dir() / "old", bytesOf("left over"));
  ::testing::internal::CaptureStderr();
  // The name is taken, so the constructor leaves the object closed, and the append below, which
  // tries to open again, is refused as well.
  PooledFile file(path("old"), false);
  EXPECT_FALSE(file.isOpen());
  std::uint32_t offset = 0;
  EXPECT_FALSE(file.append("xy", 2, offset));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(zib_test::readFileBytes(dir() / "old"), bytesOf("left over"));
}

TEST_F(FilePoolTest, OnlyWriteModeOpenFailuresAreReported) {
  const std::wstring missing = path("no_such_folder/file");
  {
    ::testing::internal::CaptureStderr();
    PooledFile reader(missing, true);
    EXPECT_FALSE(reader.isOpen());
    // Both start values are markers: a failed read must leave the buffer as it was, while a failed
    // size() must set the length to 0.
    std::uint8_t byte = 0x5A;
    std::uint32_t length = 7;
    EXPECT_FALSE(reader.readAt(&byte, 1, 0));
    EXPECT_FALSE(reader.read(&byte, 1));
    EXPECT_FALSE(reader.size(length));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  {
    const std::string line = kOpenFailure + std::to_string(ENOENT) + "\n";
    ::testing::internal::CaptureStderr();
    PooledFile writer(missing, false);
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), line);
    // Every later operation tries again, and says so again.
    ::testing::internal::CaptureStderr();
    // append() sets the offset only when it succeeds, so 99 has to survive the failure.
    std::uint32_t offset = 99;
    EXPECT_FALSE(writer.append("abc", 3, offset));
    EXPECT_EQ(offset, 99u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), line);
  }
  EXPECT_EQ(FilePoolTestPeer::inUseCount(), 0u);
}

TEST_F(FilePoolTest, AWriteModeStreamExcludesEveryOtherOpener) {
  zib_test::writeFileBytes(dir() / "shared", bytesOf("shared"));
  {
    // Several readers of one file coexist.
    PooledFile first(path("shared"), true);
    PooledFile second(path("shared"), true);
    EXPECT_TRUE(first.isOpen());
    EXPECT_TRUE(second.isOpen());
    EXPECT_TRUE(FilePoolTestPeer::holdsStream(first));
    EXPECT_TRUE(FilePoolTestPeer::holdsStream(second));
  }
  PooledFile writer(path("held"), false);
  ASSERT_TRUE(writer.isOpen());
  // The stream is idle by now. The refusals below therefore come from its being open, not from an
  // operation under way.
  ASSERT_TRUE(FilePoolTestPeer::holdsStream(writer));
  {
    PooledFile reader(path("held"), true);
    EXPECT_FALSE(reader.isOpen());
  }
  {
    ::testing::internal::CaptureStderr();
    PooledFile rival(path("held"), false);
    EXPECT_FALSE(rival.isOpen());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              kOpenFailure + std::to_string(EEXIST) + "\n");
  }
  // The refused rival must not have truncated what the writer has.
  std::uint32_t offset = 0;
  ASSERT_TRUE(writer.append("abc", 3, offset));
  ASSERT_TRUE(writer.syncToDisk());
  EXPECT_EQ(std::filesystem::file_size(dir() / "held"), 3u);
}

TEST_F(FilePoolTest, EvictsTheIdleStreamReleasedLongestAgo) {
  zib_test::FaultFileSystem files;
  // Declared before the pooled files, so they are destroyed first and close their streams while
  // this file system is still in place.
  const zib_test::ScopedFileSystem scope(files);
  auto held = fillers(kCap, "file");
  ASSERT_EQ(FilePoolTestPeer::idleCount(), kCap);
  // Using file 0 makes it the most recently released; file 1 is now the oldest.
  std::uint32_t offset = 0;
  const std::int64_t opensBefore = files.opens();
  ASSERT_TRUE(held[0]->append("x", 1, offset));
  EXPECT_EQ(files.opens(), opensBefore) << "reacquiring an idle stream must not reopen it";

  // The pool is full, so this open has to close one idle stream, and the loop checks that it is
  // file 1 alone.
  PooledFile newcomer(path("newcomer"), false);
  EXPECT_TRUE(newcomer.isOpen());
  for (std::size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(FilePoolTestPeer::holdsStream(*held[i]), i != 1) << "file " << i;
  }
  EXPECT_EQ(FilePoolTestPeer::openStreamCount(), kCap);
  // The file system's own count has to agree with the pool's: the evicted stream was really
  // closed, not just forgotten.
  EXPECT_EQ(files.openStreams(), static_cast<int>(kCap));
}

TEST_F(FilePoolTest, SequentialReaderContinuesWhereItStoppedAfterEviction) {
  const std::vector<std::uint8_t> content = counting(100);
  zib_test::writeFileBytes(dir() / "data", content);
  PooledFile reader(path("data"), true);
  std::vector<std::uint8_t> chunk(10);
  ASSERT_TRUE(reader.read(chunk.data(), 10));
  EXPECT_THAT(chunk, ElementsAreArray(content.data(), 10));

  // Closing the stream loses its position, so the reader itself must remember that it stopped at
  // 10.
  evictEverything();
  ASSERT_FALSE(FilePoolTestPeer::holdsStream(reader));
  ASSERT_TRUE(reader.read(chunk.data(), 10));
  EXPECT_THAT(chunk, ElementsAreArray(content.data() + 10, 10));
  EXPECT_TRUE(FilePoolTestPeer::holdsStream(reader));

  // A positioned read, which any number of threads may make at once, leaves the sequential
  // position where the last read() put it.
  ASSERT_TRUE(reader.readAt(chunk.data(), 10, 50));
  // The two sequential reads took bytes 0 to 19, so the next one starts at 20, not at 60 where the
  // positioned read ended.
  evictEverything();
  ASSERT_TRUE(reader.read(chunk.data(), 10));
  EXPECT_THAT(chunk, ElementsAreArray(content.data() + 20, 10));
}

TEST_F(FilePoolTest, ReadsReportTheFileEndingFirst) {
  zib_test::writeFileBytes(dir() / "short", counting(10));
  PooledFile reader(path("short"), true);
  std::vector<std::uint8_t> chunk(8);
  // The file has 10 bytes: 6 + 4 ends exactly at its end and succeeds, 6 + 5 needs one byte more,
  // and offset 10 is already past the last byte.
  EXPECT_TRUE(reader.readAt(chunk.data(), 4, 6));
  EXPECT_FALSE(reader.readAt(chunk.data(), 5, 6));
  EXPECT_FALSE(reader.readAt(chunk.data(), 1, 10));
  // In 32 bits 0xFFFFFFFF + 2 gives 1, which a check on the wrapped sum would take for a range
  // inside the file.
  EXPECT_FALSE(reader.readAt(chunk.data(), 2, 0xFFFFFFFF)) << "the range wraps past 32 bits";
  // A failed read leaves the sequential position after the last read that succeeded.
  ASSERT_TRUE(reader.read(chunk.data(), 2));
  // After the first two bytes 8 remain, so asking for 9 fails by one byte, and the following read
  // of 8 must still find them all.
  std::vector<std::uint8_t> oneMore(8 + 1);
  EXPECT_FALSE(reader.read(oneMore.data(), 8 + 1));
  ASSERT_TRUE(reader.read(chunk.data(), 8));
  EXPECT_THAT(chunk, ElementsAreArray(counting(10).data() + 2, 8));
}

TEST_F(FilePoolTest, EvictedWriterKeepsAppendingAtConsecutiveOffsets) {
  const std::wstring file = path("blobs");
  {
    PooledFile writer(file, false);
    std::uint32_t offsets[3] = {};
    ASSERT_TRUE(writer.append("abc", 3, offsets[0]));
    evictEverything();
    ASSERT_FALSE(FilePoolTestPeer::holdsStream(writer));
    ASSERT_TRUE(writer.append("de", 2, offsets[1]));
    evictEverything();
    ASSERT_TRUE(writer.append("fghi", 4, offsets[2]));
    // Each offset is the sum of the lengths before it: 0, then 3, then 3 + 2 = 5.
    EXPECT_THAT(offsets, ElementsAreArray({0u, 3u, 5u}));
    std::uint32_t length = 0;
    ASSERT_TRUE(writer.size(length));
    EXPECT_EQ(length, 9u);
  }
  EXPECT_EQ(zib_test::readFileBytes(dir() / "blobs"), bytesOf("abcdefghi"));
}

TEST_F(FilePoolTest, WriterEvictedBeforeAnyAppendReopensTheFileItCreated) {
  PooledFile writer(path("blobs"), false);
  evictEverything();
  std::uint32_t offset = 99;
  // The reopen has to accept an existing file here, although the constructor refuses one.
  ASSERT_TRUE(writer.append("xy", 2, offset));
  EXPECT_EQ(offset, 0u);
  ASSERT_TRUE(writer.syncToDisk());
  // An open write-mode stream keeps every other opener out (Windows enforces it): close it.
  evictEverything();
  EXPECT_EQ(zib_test::readFileBytes(dir() / "blobs"), bytesOf("xy"));
}

// Another file that took the name while the stream was closed is not the writer's: it is
// never appended to, even when it is empty.
TEST_F(FilePoolTest, WriterNeverAppendsToAFileThatTookTheNameOfItsOwn) {
  PooledFile writer(path("blobs"), false);
  evictEverything();
  zib_test::writeFileBytes(dir() / "other", {});
  // The newcomer is empty, just like the file the writer created, so comparing lengths could not
  // tell them apart.
  std::filesystem::rename(dir() / "other", dir() / "blobs");
  ::testing::internal::CaptureStderr();
  std::uint32_t offset = 0;
  EXPECT_FALSE(writer.append("xy", 2, offset));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::filesystem::file_size(dir() / "blobs"), 0u);
}

TEST_F(FilePoolTest, WriterStopsWhenTheFileNoLongerHoldsWhatItAppended) {
  PooledFile writer(path("blobs"), false);
  std::uint32_t offset = 0;
  ASSERT_TRUE(writer.append("abc", 3, offset));
  evictEverything();
  // One byte is left where the writer has counted three.
  zib_test::writeFileBytes(dir() / "blobs", bytesOf("a"));
  // Appending after the shortened file would misplace every later offset.
  EXPECT_FALSE(writer.append("de", 2, offset));
  EXPECT_FALSE(writer.syncToDisk());
  EXPECT_EQ(zib_test::readFileBytes(dir() / "blobs"), bytesOf("a"));
}

TEST_F(FilePoolTest, FailedAppendCountsNothing) {
  zib_test::FaultFileSystem files;
  const zib_test::ScopedFileSystem scope(files);
  {
    PooledFile writer(path("blobs"), false);
    std::uint32_t offset = 0;
    ASSERT_TRUE(writer.append("abc", 3, offset));
    files.failWhen(
        [](const std::string& operation, const std::string&) { return operation == "append"; });
    // As the append fails, 77 must stay.
    offset = 77;
    EXPECT_FALSE(writer.append("zz", 2, offset));
    EXPECT_EQ(offset, 77u);
    files.failWhen(nullptr);
    ASSERT_TRUE(writer.append("de", 2, offset));
    // The failed two bytes did not move the end: the next append starts at 3, not at 5.
    EXPECT_EQ(offset, 3u);
  }
  EXPECT_EQ(zib_test::readFileBytes(dir() / "blobs"), bytesOf("abcde"));
}

TEST_F(FilePoolTest, AppendRefusesToEndPastTheLastOffset) {
  zib_test::FaultFileSystem files;
  const zib_test::ScopedFileSystem scope(files);
  // Lets the writer count up to almost 4 GiB without a buffer or disk space of that size.
  files.setHollowAppends(true);
  PooledFile writer(path("huge"), false);
  // The hollow file system never reads these bytes.
  static const std::uint8_t source[1] = {0};
  std::uint32_t offset = 0;
  ASSERT_TRUE(writer.append(source, 0xFFFFFFF0, offset));
  EXPECT_EQ(offset, 0u);
  // 0xFFFFFFF0 + 0x0F = 0xFFFFFFFF, the furthest end that is allowed. One more byte would end at
  // 0x100000000 and is refused, while an empty append still succeeds and reports the end.
  ASSERT_TRUE(writer.append(source, 0x0F, offset));
  EXPECT_EQ(offset, 0xFFFFFFF0u);
  offset = 1;
  EXPECT_FALSE(writer.append(source, 1, offset));
  EXPECT_EQ(offset, 1u);
  ASSERT_TRUE(writer.append(source, 0, offset));
  EXPECT_EQ(offset, 0xFFFFFFFFu);
}

TEST_F(FilePoolTest, SizeIsMeasuredOnce) {
  zib_test::writeFileBytes(dir() / "data", counting(5));
  PooledFile reader(path("data"), true);
  std::uint32_t length = 0;
  ASSERT_TRUE(reader.size(length));
  EXPECT_EQ(length, 5u);
  // Evicted first: an open read-mode stream keeps writers out (Windows enforces it).
  evictEverything();
  zib_test::writeFileBytes(dir() / "data", counting(8));
  // The file has grown to 8 bytes, but this reader keeps the 5 it measured first. A new object
  // measures for itself.
  ASSERT_TRUE(reader.size(length));
  EXPECT_EQ(length, 5u);
  PooledFile later(path("data"), true);
  ASSERT_TRUE(later.size(length));
  EXPECT_EQ(length, 8u);
}

TEST_F(FilePoolTest, SizeRefusesLengthsBeyond32Bits) {
  // 0x100000005 is there because cutting it to 32 bits would give a believable 5.
  const struct {
    std::uint64_t length;
    bool fits;
  } cases[] = {
      {0, true}, {1, true}, {0xFFFFFFFF, true}, {0x100000000, false}, {0x100000005, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // Sparse: no bytes are written.
    zib_test::writeFileBytes(dir() / "big", {});
    std::filesystem::resize_file(dir() / "big", c.length);
    PooledFile reader(path("big"), true);
    // The second call checks that a refusal is repeated too, not replaced by a remembered length.
    for (int call = 0; call < 2; ++call) {
      std::uint32_t length = 1234;
      EXPECT_EQ(reader.size(length), c.fits);
      EXPECT_EQ(length, c.fits ? static_cast<std::uint32_t>(c.length) : 0u);
    }
  }
}

#if defined(__linux__)
std::size_t openDescriptors() {
  std::size_t count = 0;
  // The listing's own descriptor is counted as well. It is in the baseline and in every later
  // count, so it cancels out in the difference.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}
#endif

TEST_F(FilePoolTest, OpenDescriptorsStayWithinTheCap) {
#if !defined(__linux__)
  GTEST_SKIP() << "counts descriptors through /proc/self/fd, which only Linux has";
#else
  const std::size_t baseline = openDescriptors();
  constexpr std::size_t kFiles = 3 * kCap + 5;
  std::size_t most = 0;
  {
    auto writers = fillers(kFiles, "blob");
    // The files take turns, so between two appends to one file all the others are used and its
    // stream is evicted: nearly every append has to reopen.
    for (int round = 0; round < 3; ++round) {
      for (std::size_t i = 0; i < kFiles; ++i) {
        // File 5 gets 5, 6 and 7 in the three rounds, so a byte that lands in the wrong file or
        // order shows.
        const auto byte = static_cast<std::uint8_t>(i + static_cast<std::size_t>(round));
        std::uint32_t offset = 0;
        ASSERT_TRUE(writers[i]->append(&byte, 1, offset));
        // Each round adds one byte per file, so the offset equals the round number.
        ASSERT_EQ(offset, static_cast<std::uint32_t>(round));
        most = std::max(most, openDescriptors() - baseline);
      }
    }
  }
  EXPECT_LE(most, kCap);
  // The writers are gone with the block above, and no descriptor may outlive them.
  EXPECT_EQ(openDescriptors(), baseline);
  for (std::size_t i = 0; i < kFiles; ++i) {
    const auto first = static_cast<std::uint8_t>(i);
    EXPECT_THAT(zib_test::readFileBytes(dir() / ("blob" + std::to_string(i))),
                ElementsAreArray({first, static_cast<std::uint8_t>(first + 1),
                                  static_cast<std::uint8_t>(first + 2)}));
  }
#endif
}

}  // namespace
