/*
 * Writes files through writeWholeFile and reads them back through readWholeFile, on real files in
 * a temporary directory. The first tests use the file system as it is and compare the bytes on
 * disk with those passed in. The last one puts a faulty file system in place for one scope at a
 * time, so that a single step of the write fails.
 */
#include "storage/whole_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/fault_file_system.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace {

using testing::ElementsAreArray;
using TextureCache::readWholeFile;
using TextureCache::writeWholeFile;
using Bytes = std::vector<std::uint8_t>;

class WholeFileTest : public zib_test::TempDirTest {};

TEST_F(WholeFileTest, WritesTheBytesIntoANewFileOnlyAndReadsThemBack) {
  const std::wstring file = path("c.hdr.zib");
  const Bytes old(100, 0xEE);
  zib_test::writeFileBytes(file, old);
  const Bytes bytes = {0x01, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63};
  // Whatever the refused write prints is captured and dropped, to keep it out of the test's
  // output.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writeWholeFile(file, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
  testing::internal::GetCapturedStderr();
  EXPECT_THAT(zib_test::readFileBytes(file), ElementsAreArray(old));
  // The same call succeeds only once the path is free.
  std::filesystem::remove(file);
  ASSERT_TRUE(writeWholeFile(file, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
  EXPECT_THAT(zib_test::readFileBytes(file), ElementsAreArray(bytes));

  const std::unique_ptr<TextureCache::ByteBuffer> back = readWholeFile(file);
  ASSERT_NE(back, nullptr);
  EXPECT_THAT(Bytes(back->data(), back->data() + back->size()), ElementsAreArray(bytes));
}

TEST_F(WholeFileTest, AnEmptyFileIsWrittenAndReadAsNoBytes) {
  const std::wstring file = path("empty");
  ASSERT_TRUE(writeWholeFile(file, nullptr, 0));
  const std::unique_ptr<TextureCache::ByteBuffer> back = readWholeFile(file);
  // An empty file gives a buffer of size 0, while null is kept for a file that could not be read.
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->size(), 0u);
}

TEST_F(WholeFileTest, AFileThatCannotBeOpenedIsNoBytes) {
  EXPECT_EQ(readWholeFile(path("missing")), nullptr);
  // The directory "missing" is never made here, so the open itself fails.
  EXPECT_FALSE(writeWholeFile(path("missing/c.hdr.zib"), "x", 1));
}

TEST_F(WholeFileTest, AShortWriteOrAFailedSyncFailsTheWrite) {
  const Bytes bytes(64, 0x5A);
  {
    zib_test::FaultFileSystem shortDisk(10);
    zib_test::ScopedFileSystem scope(shortDisk);
    EXPECT_FALSE(writeWholeFile(path("full"), bytes.data(), 64));
    // One refusal means the writer stops there and does not try the append again.
    EXPECT_EQ(shortDisk.refusedAppends(), 1u);
  }
  {
    zib_test::FaultFileSystem noSync;
    // Only the sync fails here, so the write must report failure even though its appends were not
    // refused.
    noSync.failWhen(
        [](const std::string& operation, const std::string&) { return operation == "sync"; });
    zib_test::ScopedFileSystem scope(noSync);
    EXPECT_FALSE(writeWholeFile(path("unsynced"), bytes.data(), 64));
  }
}

}  // namespace
