#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/temp_dir.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using TextureCache::platform::FileIdentity;
using TextureCache::platform::nativeFileSystem;
using TextureCache::platform::Stream;
using TextureCache::platform::StreamMode;

class FileSystemTest : public zib_test::TempDirTest {
 protected:
  // Callers that do not care why an open failed leave out the error. The local variable then takes
  // the number, because the interface needs somewhere to put it.
  std::unique_ptr<Stream> open(const std::wstring& file, StreamMode mode, int* error = nullptr) {
    int ignored = 0;
    return nativeFileSystem().open(file, mode, error != nullptr ? *error : ignored);
  }
};

TEST_F(FileSystemTest, NonAsciiNamesReachTheFileSystemIntact) {
  // "tëxture_日本_🙂" in UTF-32 / UTF-16 as the host passes it.
  const std::wstring name = L"t\u00EBxture_\u65E5\u672C_\U0001F642";
  // The emoji is one wchar_t where that type has 32 bits and a surrogate pair where it has 16, so
  // the conversion of the name is tested on both kinds of platform.
  const std::wstring file = dir().wstring() + L"/" + name;
  {
    auto stream = open(file, StreamMode::Create);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->append("abc", 3));
  }
  EXPECT_TRUE(nativeFileSystem().exists(file));
  // Looks the file up through the standard library with a UTF-8 name. Asking only the code under
  // test would miss a name that it garbles the same way on every call.
  EXPECT_TRUE(std::filesystem::exists(
      dir() / std::filesystem::u8path(u8"t\u00EBxture_\u65E5\u672C_\U0001F642")));
  auto reader = open(file, StreamMode::Read);
  ASSERT_NE(reader, nullptr);
  char bytes[3] = {};
  ASSERT_TRUE(reader->readAt(bytes, 3, 0));
  EXPECT_EQ(std::memcmp(bytes, "abc", 3), 0);
}

TEST_F(FileSystemTest, AWriterExcludesEveryOtherOpener) {
  const std::wstring file = path("held");
  auto writer = open(file, StreamMode::Create);
  ASSERT_NE(writer, nullptr);
  for (const StreamMode mode : {StreamMode::Read, StreamMode::Append, StreamMode::OpenOrCreate}) {
    int error = 0;
    EXPECT_EQ(open(file, mode, &error), nullptr);
    EXPECT_EQ(error, EACCES);
  }
  int error = 0;
  EXPECT_EQ(open(file, StreamMode::Create, &error), nullptr);
  EXPECT_EQ(error, EEXIST);
  writer.reset();
  EXPECT_NE(open(file, StreamMode::Read), nullptr);
}

TEST_F(FileSystemTest, ReadersShareAFileButKeepWritersOut) {
  const std::wstring file = path("shared");
  zib_test::writeFileBytes(dir() / "shared", {1, 2, 3});
  auto first = open(file, StreamMode::Read);
  auto second = open(file, StreamMode::Read);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  int error = 0;
  EXPECT_EQ(open(file, StreamMode::Append, &error), nullptr);
  EXPECT_EQ(error, EACCES);
  // The refused open must not have changed the file.
  std::uint64_t length = 0;
  ASSERT_TRUE(first->length(length));
  EXPECT_EQ(length, 3u);
}

TEST_F(FileSystemTest, ReadAtRefusesToRunPastTheEnd) {
  zib_test::writeFileBytes(dir() / "short", {1, 2, 3, 4});
  auto stream = open(path("short"), StreamMode::Read);
  ASSERT_NE(stream, nullptr);
  std::uint8_t bytes[4] = {};
  // The arguments are buffer, byte count and offset. Two bytes at offset 2 end exactly at the
  // file's length of 4. Three would end at 5 and fail, with no partial read reported as success.
  // Zero bytes at offset 4 are still allowed.
  EXPECT_TRUE(stream->readAt(bytes, 2, 2));
  EXPECT_EQ(bytes[1], 4);
  EXPECT_FALSE(stream->readAt(bytes, 3, 2));
  EXPECT_TRUE(stream->readAt(bytes, 0, 4));
}

TEST_F(FileSystemTest, SeveralThreadsReadOneStreamAtOnce) {
  // Each read names its own offset: a shared file position would hand threads each other's
  // bytes.
  std::vector<std::uint8_t> bytes(64 * 1024);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The term i / 251 breaks the 256-byte period that i * 7 alone would have, so a chunk read 256
    // bytes away from its place does not match.
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  }
  zib_test::writeFileBytes(dir() / "shared", bytes);
  auto stream = open(path("shared"), StreamMode::Read);
  ASSERT_NE(stream, nullptr);
  std::atomic<unsigned> wrongReads{0};
  std::vector<std::thread> readers;
  for (unsigned t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while the threads run. The threads only
    // count mismatches, and the single check comes after all of them have been joined.
    readers.emplace_back([&, t] {
      std::uint8_t chunk[61];
      for (unsigned round = 0; round < 400; ++round) {
        const std::size_t offset = (t * 977u + round * 131u) % (bytes.size() - sizeof chunk);
        if (!stream->readAt(chunk, sizeof chunk, offset) ||
            std::memcmp(chunk, &bytes[offset], sizeof chunk) != 0) {
          ++wrongReads;
        }
      }
    });
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrongReads.load(), 0u);
}

TEST_F(FileSystemTest, AppendModeExtendsAndCreateModeMakesOnlyNewFiles) {
  const std::wstring file = path("grow");
  int error = 0;
  EXPECT_EQ(open(file, StreamMode::Append, &error), nullptr);
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(std::filesystem::exists(dir() / "grow"));
  {
    auto stream = open(file, StreamMode::Create);
    ASSERT_TRUE(stream->append("12", 2));
  }
  for (const StreamMode mode : {StreamMode::Append, StreamMode::OpenOrCreate}) {
    auto stream = open(file, mode);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->append("34", 2));
    std::uint64_t length = 0;
    ASSERT_TRUE(stream->length(length));
    EXPECT_TRUE(stream->close());
  }
  EXPECT_EQ(zib_test::readFileBytes(dir() / "grow"),
            (std::vector<std::uint8_t>{'1', '2', '3', '4', '3', '4'}));
  EXPECT_EQ(open(file, StreamMode::Create, &error), nullptr);
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(zib_test::readFileBytes(dir() / "grow").size(), 6u);
  auto created = open(path("new"), StreamMode::OpenOrCreate);
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir() / "new"));
}

TEST_F(FileSystemTest, MissingFileOrFolderFailsWithTheErrorNumber) {
  int error = 0;
  EXPECT_EQ(open(path("absent"), StreamMode::Read, &error), nullptr);
  EXPECT_EQ(error, ENOENT);
  // Create makes a missing file but not the folders leading to it.
  EXPECT_EQ(open(path("no/such/folder/file"), StreamMode::Create, &error), nullptr);
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(nativeFileSystem().exists(path("absent")));
}

TEST_F(FileSystemTest, RenameReplacesTheTarget) {
  zib_test::writeFileBytes(dir() / "a", {1});
  zib_test::writeFileBytes(dir() / "b", {2, 2});
  ASSERT_TRUE(nativeFileSystem().rename(path("a"), path("b")));
  EXPECT_FALSE(nativeFileSystem().exists(path("a")));
  EXPECT_EQ(zib_test::readFileBytes(dir() / "b"), std::vector<std::uint8_t>{1});
  // Takes the path of the file, not of its folder. The second remove below fails because the first
  // has already deleted the file.
  EXPECT_TRUE(nativeFileSystem().syncDirectoryOf(path("b")));
  EXPECT_TRUE(nativeFileSystem().remove(path("b")));
  EXPECT_FALSE(nativeFileSystem().remove(path("b")));
}

// A FIFO would wait for its other end and a device may never answer: only regular files
// open, and refusing the others waits for nothing (no second party ever opens the FIFO).
TEST_F(FileSystemTest, OnlyRegularFilesOpen) {
  struct Case {
    const char* what;
    std::wstring file;
    int error;
  };
  std::filesystem::create_directories(dir() / "folder");
  std::vector<Case> cases = {{"folder", path("folder"), EISDIR}};
#if !defined(_WIN32)
  ASSERT_EQ(::mkfifo((dir() / "fifo").c_str(), 0644), 0);
  cases.push_back({"FIFO", path("fifo"), ENXIO});
  cases.push_back({"character device", L"/dev/null", ENXIO});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileIdentity identity;
    EXPECT_FALSE(nativeFileSystem().identify(c.file, identity));
    for (const StreamMode mode : {StreamMode::Read, StreamMode::Append, StreamMode::OpenOrCreate}) {
      int error = 0;
      EXPECT_EQ(open(c.file, mode, &error), nullptr);
#if !defined(_WIN32)
      EXPECT_EQ(error, c.error);
#else
      EXPECT_NE(error, 0);
#endif
    }
    int error = 0;
    EXPECT_EQ(open(c.file, StreamMode::Create, &error), nullptr);
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(nativeFileSystem().entryKind(c.file), TextureCache::platform::EntryKind::Other);
    EXPECT_FALSE(nativeFileSystem().remove(c.file));
  }
}

// What a reader compares at every open: the path's status query and an opened stream agree
// on an unchanged file, and both tell it apart once it is rewritten in place with bytes of
// the same length, or replaced by another file.
TEST_F(FileSystemTest, IdentityTellsARewrittenOrReplacedFileApart) {
  const std::wstring file = path("data");
  zib_test::writeFileBytes(dir() / "data", {1, 2, 3});
  FileIdentity found;
  ASSERT_TRUE(nativeFileSystem().identify(file, found));
  EXPECT_EQ(found.size, 3u);
  FileIdentity again;
  ASSERT_TRUE(nativeFileSystem().identify(file, again));
  // Two queries of an untouched file must agree, or a reader would take an unchanged file for a
  // new one.
  EXPECT_EQ(again, found);
  {
    auto stream = open(file, StreamMode::Read);
    ASSERT_NE(stream, nullptr);
    FileIdentity opened;
    ASSERT_TRUE(stream->identify(opened));
    EXPECT_EQ(opened, found);
  }

  zib_test::writeFileBytes(dir() / "data", {4, 5, 6});
  FileIdentity rewritten;
  ASSERT_TRUE(nativeFileSystem().identify(file, rewritten));
  // Both versions are 3 bytes long, so the size cannot tell them apart and another part of the
  // identity has to differ.
  EXPECT_NE(rewritten, found);

  zib_test::writeFileBytes(dir() / "other", {4, 5, 6});
  ASSERT_TRUE(nativeFileSystem().rename(path("other"), file));
  FileIdentity replaced;
  ASSERT_TRUE(nativeFileSystem().identify(file, replaced));
  // The contents equal those of the file replaced, so it is the file member that must show that
  // the path now leads to a different file.
  EXPECT_NE(replaced.file, rewritten.file);
  EXPECT_FALSE(nativeFileSystem().identify(path("absent"), replaced));
}

// A program that ignores the cache's lock may rewrite a file in place with bytes of the same
// length and set its modification time back; the change time still moves (on Windows too,
// where the identity carries it beside the file ID).
TEST_F(FileSystemTest, IdentityTellsAFileRewrittenInPlaceWithItsTimeSetBack) {
  const std::filesystem::path data = dir() / "data";
  zib_test::writeFileBytes(data, {1, 2, 3, 4});
  // On a whole second, which every way of setting a file's time can set back exactly.
  const auto written = std::chrono::floor<std::chrono::seconds>(
      std::filesystem::last_write_time(data) - std::chrono::seconds(10));
  std::filesystem::last_write_time(data, written);
  FileIdentity before;
  ASSERT_TRUE(nativeFileSystem().identify(path("data"), before));
  // File times tick coarsely: the rewrite must come at a later tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::fstream inPlace(data, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(inPlace.is_open());
    inPlace.write("\x09\x09", 2);
  }
  std::filesystem::last_write_time(data, written);
  FileIdentity after;
  ASSERT_TRUE(nativeFileSystem().identify(path("data"), after));
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(after.modified, before.modified);
  EXPECT_EQ(after.file, before.file);
  EXPECT_NE(after, before);
}

// Writers must never reach beyond the cache through a link someone planted at one of its
// names: no write mode opens a link, nothing is created or changed at its target, and a
// removal leaves the link itself. Readers still follow links.
TEST_F(FileSystemTest, WritersNeitherFollowNorRemoveALink) {
  const std::vector<std::uint8_t> precious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
  zib_test::writeFileBytes(dir() / "target", precious);
  std::error_code refused;
  std::filesystem::create_symlink(dir() / "target", dir() / "link", refused);
  if (refused) GTEST_SKIP() << "no symbolic links here: " << refused.message();
  std::filesystem::create_symlink(dir() / "nowhere", dir() / "dangling");
  for (const char* name : {"link", "dangling"}) {
    SCOPED_TRACE(name);
    for (const StreamMode mode :
         {StreamMode::Create, StreamMode::Append, StreamMode::OpenOrCreate}) {
      int error = 0;
      EXPECT_EQ(open(path(name), mode, &error), nullptr);
      EXPECT_EQ(error, mode == StreamMode::Create ? EEXIST : ENXIO);
    }
    EXPECT_EQ(nativeFileSystem().entryKind(path(name)), TextureCache::platform::EntryKind::Other);
    EXPECT_FALSE(nativeFileSystem().remove(path(name)));
    EXPECT_TRUE(std::filesystem::is_symlink(dir() / name));
  }
  EXPECT_FALSE(std::filesystem::exists(dir() / "nowhere"));
  EXPECT_EQ(zib_test::readFileBytes(dir() / "target"), precious);
  EXPECT_NE(open(path("link"), StreamMode::Read), nullptr);
  EXPECT_EQ(nativeFileSystem().entryKind(path("target")),
            TextureCache::platform::EntryKind::Regular);
  EXPECT_EQ(nativeFileSystem().entryKind(path("absent")),
            TextureCache::platform::EntryKind::Missing);
}

TEST_F(FileSystemTest, ListsTheNamesThatBeginWithAPrefix) {
  for (const char* name : {"cache.hdr.zib", "cache.0.data.zib", "cachet", "other"}) {
    zib_test::writeFileBytes(dir() / name, {1});
  }
  std::vector<std::wstring> found;
  ASSERT_TRUE(nativeFileSystem().listBeside(path("cache."), found));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::wstring>{path("cache.0.data.zib"), path("cache.hdr.zib")}));
  EXPECT_FALSE(nativeFileSystem().listBeside(path("no/such/folder/cache"), found));
}

}  // namespace
