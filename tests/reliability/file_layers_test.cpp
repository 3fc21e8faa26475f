// The test file layers themselves: a fault sweep is only as good as its counting.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "support/fault_file_system.h"
#include "support/memory_file_system.h"
#include "support/temp_dir.h"

namespace {

using TextureCache::platform::Stream;
using TextureCache::platform::StreamMode;
using zib_test::FaultFileSystem;
using zib_test::FileOp;
using zib_test::maskOf;
using zib_test::MemoryFileSystem;

// Writes, flushes and closes one file, then measures, reads and closes it: eight operations.
bool roundTrip(TextureCache::platform::FileSystem& files, const std::wstring& path) {
  int error = 0;
  bool ok = true;
  {
    auto writer = files.open(path, StreamMode::Create, error);
    if (writer == nullptr) return false;
    // Each call stands left of "&& ok", so a failure earlier in the trip never skips a later
    // operation. With the order swapped, a failed append would leave out the flush and close, and
    // the operation count would change with the fault.
    ok = writer->append("abcd", 4) && ok;
    ok = writer->flush() && ok;
    ok = writer->close() && ok;
  }
  auto reader = files.open(path, StreamMode::Read, error);
  // A failed open is the one failure that ends the trip early, since there is no stream to go on
  // with.
  if (reader == nullptr) return false;
  std::uint64_t length = 0;
  ok = reader->length(length) && length == 4 && ok;
  char bytes[4] = {};
  ok = reader->readAt(bytes, 4, 0) && ok;
  return reader->close() && ok;
}

TEST(FaultFileSystemTest, FailsExactlyTheChosenOperationOnceOrFromThenOn) {
  MemoryFileSystem memory;
  FaultFileSystem faults(memory);
  roundTrip(faults, L"f");
  const std::uint64_t sites = faults.operations();
  // In order: open, append, flush, close, then open, length, read, close. The sweep below takes
  // its range of k from this clean run.
  ASSERT_EQ(sites, 8u);
  // Every round trip creates a file of its own, as writers do.
  const auto fresh = [&memory] {
    memory.clear();
    return std::wstring(L"f");
  };
  for (const bool fromThenOn : {false, true}) {
    for (std::uint64_t k = 1; k <= sites; ++k) {
      SCOPED_TRACE(testing::Message() << "k " << k << (fromThenOn ? " on" : " once"));
      // Restarts the count, so that k is numbered from the first operation of the coming trip and
      // not from earlier ones.
      faults.reset();
      faults.failAt(k, fromThenOn);
      EXPECT_FALSE(roundTrip(faults, fresh()));
      // From then on can fail more than one: with k = 2 the append, flush and close all fail, then
      // the second open does and the trip ends, which makes four. With k = 1 the trip stops at its
      // first open, after a single failure.
      EXPECT_GE(faults.failures(), 1u);
      if (!fromThenOn) {
        EXPECT_EQ(faults.failures(), 1u);
      }
      // Holds for a failed close too: the stream must be gone whichever operation was hit.
      EXPECT_EQ(faults.openStreams(), 0);
      faults.lift();
      EXPECT_TRUE(roundTrip(faults, fresh()));
    }
  }
}

TEST(FaultFileSystemTest, CountsOnlyTheChosenKindsAndNumbersEveryOperationForTheHook) {
  MemoryFileSystem memory;
  FaultFileSystem faults(memory);
  std::vector<FileOp> seen;
  std::uint64_t last = 0;
  faults.setHook([&](std::uint64_t number, FileOp op) {
    EXPECT_EQ(number, last + 1);
    last = number;
    seen.push_back(op);
  });
  // The first read is the seventh operation of the trip, so k = 1 hits it only if other kinds are
  // left out of the fault's count. The hook still sees all eight, including the close after the
  // failed read.
  faults.failAt(1, false, maskOf(FileOp::Read));
  EXPECT_FALSE(roundTrip(faults, L"f"));
  EXPECT_EQ(faults.failures(), 1u);
  EXPECT_EQ(faults.operations(maskOf(FileOp::Open)), 2u);
  EXPECT_EQ(seen, (std::vector<FileOp>{FileOp::Open, FileOp::Append, FileOp::Flush, FileOp::Close,
                                       FileOp::Open, FileOp::Length, FileOp::Read, FileOp::Close}));
}

TEST(FaultFileSystemTest, FailedOperationsChangeNothingUnderneath) {
  MemoryFileSystem memory;
  memory.setFile(L"a", {1, 2, 3});
  FaultFileSystem faults(memory);
  faults.setOpenError(ENOSPC);
  faults.failAt(1, true);
  int error = 0;
  EXPECT_EQ(faults.open(L"a", StreamMode::Create, error), nullptr);
  EXPECT_EQ(error, ENOSPC);
  EXPECT_FALSE(faults.remove(L"a"));
  EXPECT_FALSE(faults.rename(L"a", L"b"));
  // The file is there, but a failed query can only answer false. That is why the two checks below
  // ask the memory layer directly.
  EXPECT_FALSE(faults.exists(L"a"));
  EXPECT_EQ(memory.file(L"a"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(memory.exists(L"b"));
}

TEST(FaultFileSystemTest, AFailedReadScribblesAndAShortWriteLeavesHalf) {
  MemoryFileSystem memory;
  memory.setFile(L"a", {1, 2, 3, 4});
  FaultFileSystem faults(memory);
  int error = 0;
  auto reader = faults.open(L"a", StreamMode::Read, error);
  ASSERT_NE(reader, nullptr);
  faults.failAt(1, false, maskOf(FileOp::Read));
  std::uint8_t bytes[4] = {};
  EXPECT_FALSE(reader->readAt(bytes, 4, 0));
  // The buffer began as zeros, so this value comes from the failed read itself. A caller that uses
  // the buffer after a false answer gets wrong bytes instead of harmless zeros.
  EXPECT_EQ(bytes[0], 0xA5);
  reader.reset();

  faults.setShortWrites(true);
  faults.failAt(1, false, maskOf(FileOp::Append));
  ASSERT_TRUE(memory.remove(L"a"));
  auto writer = faults.open(L"a", StreamMode::Create, error);
  ASSERT_NE(writer, nullptr);
  EXPECT_FALSE(writer->append("wxyz", 4));
  writer.reset();
  // Half of the four bytes reached the file although append answered false.
  EXPECT_EQ(memory.file(L"a"), (std::vector<std::uint8_t>{'w', 'x'}));
}

class FaultFileSystemOnDiskTest : public zib_test::TempDirTest {};

TEST_F(FaultFileSystemOnDiskTest, AFailedCloseStillReleasesTheFile) {
  FaultFileSystem faults;
  int error = 0;
  auto writer = faults.open(path("held"), StreamMode::Create, error);
  ASSERT_NE(writer, nullptr);
  faults.failAt(1, false, maskOf(FileOp::Close));
  EXPECT_FALSE(writer->close());
  // The writer object is still alive here, so it is the failed close, not the destructor, that
  // gave up the stream.
  EXPECT_EQ(faults.openStreams(), 0);
  // The exclusive hold went with the descriptor.
  EXPECT_NE(faults.open(path("held"), StreamMode::Read, error), nullptr);
}

TEST(MemoryFileSystemTest, FollowsTheSharingRulesOfTheNativeLayer) {
  MemoryFileSystem files;
  files.setFile(L"f", {7, 8});
  int error = 0;
  auto first = files.open(L"f", StreamMode::Read, error);
  auto second = files.open(L"f", StreamMode::Read, error);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Readers share a file with each other, but a writer needs it alone: append is refused while
  // they are open, and below an open writer shuts out all three modes.
  EXPECT_EQ(files.open(L"f", StreamMode::Append, error), nullptr);
  EXPECT_EQ(error, EACCES);
  EXPECT_EQ(files.open(L"f", StreamMode::Create, error), nullptr);
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(files.file(L"f"), (std::vector<std::uint8_t>{7, 8}));  // nothing was emptied
  first.reset();
  second.reset();
  auto writer = files.open(L"f", StreamMode::Append, error);
  ASSERT_NE(writer, nullptr);
  for (const StreamMode mode : {StreamMode::Read, StreamMode::Create, StreamMode::Append}) {
    EXPECT_EQ(files.open(L"f", mode, error), nullptr);
  }
  EXPECT_TRUE(writer->append("\x09", 1));
  writer.reset();
  EXPECT_EQ(files.file(L"f"), (std::vector<std::uint8_t>{7, 8, 9}));
  EXPECT_EQ(files.openStreams(), 0);
  EXPECT_EQ(files.open(L"missing", StreamMode::Read, error), nullptr);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(files.open(L"missing", StreamMode::Append, error), nullptr);
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(files.exists(L"missing"));
}

TEST(MemoryFileSystemTest, AnOpenStreamKeepsTheBytesOfARemovedOrReplacedFile) {
  MemoryFileSystem files;
  files.setFile(L"f", {1, 2, 3});
  files.setFile(L"g", {4});
  int error = 0;
  auto reader = files.open(L"f", StreamMode::Read, error);
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(files.rename(L"g", L"f"));
  EXPECT_FALSE(files.exists(L"g"));
  std::uint8_t bytes[3] = {};
  ASSERT_TRUE(reader->readAt(bytes, 3, 0));
  EXPECT_EQ(bytes[2], 3);
  // Two bytes from offset 2 would end at 4, past the 3 bytes held: a read that can't be filled
  // whole fails.
  EXPECT_FALSE(reader->readAt(bytes, 2, 2));
  ASSERT_TRUE(files.remove(L"f"));
  EXPECT_TRUE(reader->readAt(bytes, 1, 1));
  // The first rename moved g away, so there is no source left.
  EXPECT_FALSE(files.rename(L"g", L"h"));
}

}  // namespace
