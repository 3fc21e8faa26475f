#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "format/full_header.h"
#include "storage/whole_file.h"
#include "support/fault_file_system.h"
#include "support/file_pool_peer.h"
#include "support/new_countdown.h"
#include "support/scoped_file_system.h"
#include "support/writer_test_fixture.h"

namespace zib_test {
namespace {

using ::testing::ElementsAre;
using zib_api::MipData;
using zib_api::MipDataArray;
using zib_api::Writer;

struct Console {
  std::string err;
  std::string out;
};

class WriterTest : public WriterCacheTest {
 protected:
  Console destroy(std::unique_ptr<Writer>& writer) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    writer.reset();
    Console console;
    console.out = testing::internal::GetCapturedStdout();
    console.err = testing::internal::GetCapturedStderr();
    return console;
  }
};

MipDataArray levels(const std::vector<unsigned int>& sizes) {
  MipDataArray mips;
  for (const unsigned int size : sizes) mips.push_back(MipData(nullptr, size));
  return mips;
}

std::string repeated(const std::string& word, std::size_t length) {
  std::string text;
  while (text.size() < length) text += word;
  return text;
}

WireBlob level(std::uint32_t size) { return WireBlob{0, 0, size, size}; }

TEST_F(WriterTest, BuildsACompleteCacheFromAScriptedSession) {
  std::string archiveOne;
  for (int i = 0; i < 40; ++i) archiveOne += static_cast<char>(i * 37 % 256);
  const std::string archiveTwo(25, '\xFF');
  const std::string archiveSolo("\0s\x80", 3);
  const std::string instA = repeated("alpha ", 180);
  const std::string instB = repeated("bravo ", 150);
  const std::string instLate = repeated("late ", 200);
  const std::string instOrphan = repeated("orphan ", 70);
  const std::string imgA = "0123456789";
  const std::string imgEmptyName = "\x01\x02\x03\x04";
  const std::string imgB = "abcdefghijklmnopqrst";

  // The host may reuse every buffer as soon as a call returns.
  std::string buffer;
  const auto lend = [&](const std::string& bytes) -> const char* {
    buffer = bytes;
    return buffer.data();
  };
  const auto scribble = [&] { buffer.assign(buffer.size(), '#'); };

  auto writer = std::make_unique<Writer>(base().c_str(), true);
  MipDataArray early = levels({16, 4});
  EXPECT_TRUE(
      writer->addTexture("early", 7, 256, 128, zib_api::FormatBC1, early, "inst_a", "pkg.one"));
  EXPECT_TRUE(writer->addMorvaInstance("inst_late", "pkg.two", lend(instLate)));
  scribble();
  EXPECT_TRUE(writer->addMorvaImageInput("img_a", MipData(lend(imgA), 10)));
  scribble();
  EXPECT_TRUE(writer->addMorvaPackage("pkg.one", lend(archiveOne), 40));
  scribble();
  EXPECT_FALSE(writer->addMorvaPackage("pkg.one", "second", 6));
  EXPECT_TRUE(writer->addMorvaInstance("inst_a", "pkg.one", lend(instA)));
  scribble();
  EXPECT_TRUE(writer->addMorvaImageInput("img_none", MipData()));
  EXPECT_TRUE(writer->addMorvaPackage("pkg.two", lend(archiveTwo), 25));
  scribble();
  EXPECT_TRUE(writer->addMorvaInstance("inst_b", "pkg.two", lend(instB)));
  scribble();
  EXPECT_FALSE(writer->addMorvaInstance("inst_b", "pkg.two", "again"));
  EXPECT_TRUE(writer->addMorvaInstance("inst_orphan", "pkg.missing", instOrphan.c_str()));
  MipDataArray linked = levels({4096, 1024, 256});
  EXPECT_TRUE(
      writer->addTexture("linked", 9, 64, 64, zib_api::FormatRGBA8, linked, "inst_b", "pkg.two"));
  MipDataArray single = levels({4096});
  EXPECT_TRUE(writer->addTexture("also_linked", 10, 64, 64, zib_api::FormatRGBA8, single, "inst_b",
                                 "pkg.two"));
  MipDataArray late = levels({512});
  EXPECT_TRUE(
      writer->addTexture("late_link", 11, 32, 16, zib_api::FormatR8, late, "inst_late", "pkg.two"));
  MipDataArray small = levels({64});
  EXPECT_TRUE(writer->addTexture("skipped", 12, 8, 8, zib_api::FormatR8, small, "inst_orphan",
                                 "pkg.missing"));
  EXPECT_FALSE(
      writer->addTexture("linked", 1, 1, 1, zib_api::FormatR8, small, "inst_b", "pkg.two"));
  EXPECT_TRUE(writer->addMorvaImageInput("img_a", MipData("other", 5)));
  EXPECT_TRUE(writer->addMorvaImageInput("", MipData(lend(imgEmptyName), 4)));
  scribble();
  EXPECT_TRUE(writer->addMorvaImageInput("img_b", MipData(lend(imgB), 20)));
  scribble();
  EXPECT_TRUE(writer->addMorvaPackage("solo", lend(archiveSolo), 3));
  scribble();
  const Console console = destroy(writer);

  EXPECT_EQ(console.err,
            "Orphan instance : inst_late from pkg.two\n"
            "Orphan instance : inst_orphan from pkg.missing\n"
            "Orphan texture : early from pkg.one, inst_a\n"
            "Orphan texture : late_link from pkg.two, inst_late\n"
            "Orphan texture : skipped from pkg.missing, inst_orphan\n"
            "Skipping orphan texture : skipped\n"
            "No package or instance matching this texture.\n");
  EXPECT_EQ(console.out, "Error, parent package not found.\n");

  const WireHeader committed = header();
  EXPECT_EQ(committed.flags, 0x6u);
  EXPECT_EQ(committed.dataFileCount, 1u);
  EXPECT_TRUE(committed.names.empty());

  const struct {
    std::string name;
    std::uint8_t format;
    std::uint16_t width, height;
    std::vector<WireBlob> levels;
    std::int32_t instanceEntryIndex;
    std::uint32_t packageRecordIndex, tag;
  } textures[] = {
      {"also_linked", 4, 64, 64, {level(4096)}, 1, 1, 10},
      {"early", 32, 256, 128, {level(16), level(4)}, 1, 0, 7},
      {"late_link", 1, 32, 16, {level(512)}, 2, 1, 11},
      {"linked", 4, 64, 64, {level(4096), level(1024), level(256)}, 1, 1, 9},
      {"skipped", 1, 8, 8, {level(64)}, -1, 0, 12},
  };
  ASSERT_EQ(committed.textures.size(), std::size(textures));
  for (std::size_t t = 0; t < std::size(textures); ++t) {
    const auto& expected = textures[t];
    const WireTexture& actual = committed.textures[t];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.format, expected.format);
    EXPECT_EQ(actual.storage, 3u);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.levels, expected.levels);
    EXPECT_EQ(actual.instanceEntryIndex, expected.instanceEntryIndex);
    EXPECT_EQ(actual.packageRecordIndex, expected.packageRecordIndex);
    EXPECT_EQ(actual.tag, expected.tag);
  }

  // Data file 0: the image inputs as they came, then record by record the archive raw and
  // its instances zlib-encoded, back to back.
  const std::vector<std::uint8_t> bytes = data();
  ASSERT_NO_FATAL_FAILURE(
      expectImageInputs(committed.imageInputs, {{"", 1, WireBlob{0, 10, 4, 4}},
                                                {"img_a", 2, WireBlob{0, 0, 10, 10}},
                                                {"img_b", 1, WireBlob{0, 14, 20, 20}},
                                                {"img_none", 1, WireBlob{}}}));
  EXPECT_EQ(toString(bytes).substr(0, 34), imgA + imgEmptyName + imgB);

  const std::vector<std::vector<std::string>> contents = {
      {archiveOne, instA}, {archiveTwo, instB, instLate}, {archiveSolo}};
  ASSERT_EQ(committed.packages.size(), contents.size());
  std::uint32_t next = 34;
  for (std::size_t r = 0; r < contents.size(); ++r) {
    const WirePackage& package = committed.packages[r];
    EXPECT_EQ(package.storage, 3u);
    ASSERT_EQ(package.entries.size(), contents[r].size());
    for (std::size_t e = 0; e < package.entries.size(); ++e) {
      SCOPED_TRACE("record " + std::to_string(r) + ", entry " + std::to_string(e));
      const WireBlob& entry = package.entries[e];
      EXPECT_EQ(entry.codecId, e == 0 ? 0u : 1u);
      EXPECT_EQ(entry.offset, next);
      EXPECT_EQ(entry.decodedSize, contents[r][e].size());
      if (e > 0) {
        EXPECT_LT(entry.storedSize, entry.decodedSize);
      }
      EXPECT_EQ(decodedBytes(bytes, entry), contents[r][e]);
      next = entry.offset + entry.storedSize;
    }
  }
  EXPECT_EQ(bytes.size(), next);
  EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});

  // The library's own reading of the file agrees.
  TextureCache::CacheIndex loaded(base(), 0, 1);
  std::vector<TextureCache::PackageRecord> records;
  TextureCache::ImageInputTable loadedInputs;
  ASSERT_TRUE(TextureCache::loadFullHeader(loaded, TextureCache::readWholeFile(loaded.headerPath),
                                           records, loadedInputs));
  EXPECT_EQ(loaded.textures.size(), committed.textures.size());
  EXPECT_EQ(loaded.textures.at("late_link").instanceEntryIndex, 2);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].blobEntries.size(), 3u);
  EXPECT_EQ(loadedInputs.at("img_b").blob.offset, 14u);
}

TEST_F(WriterTest, EmptyWriterStillCommitsAHeader) {
  auto writer = std::make_unique<Writer>(base().c_str(), false);
  destroy(writer);
  EXPECT_THAT(readFileBytes(headerFile()),
              ElementsAre(0x02, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(std::filesystem::exists(dataFile()));
}

TEST_F(WriterTest, TheIgnoredFlagChangesNoByte) {
  std::vector<std::uint8_t> files[2][2];
  for (const bool flag : {false, true}) {
    auto writer = std::make_unique<Writer>(base().c_str(), flag);
    EXPECT_TRUE(writer->addMorvaImageInput("m", MipData("image", 5)));
    EXPECT_TRUE(writer->addMorvaPackage("p", "archive", 7));
    EXPECT_TRUE(writer->addMorvaInstance("i", "p", repeated("text ", 100).c_str()));
    EXPECT_TRUE(writer->addMorvaInstance("o", "gone", "orphan"));
    MipDataArray mips = levels({64, 16});
    EXPECT_TRUE(writer->addTexture("t", 3, 8, 8, zib_api::FormatRGBA8, mips, "i", "p"));
    destroy(writer);
    files[flag][0] = readFileBytes(headerFile());
    files[flag][1] = data();
  }
  EXPECT_FALSE(files[0][0].empty());
  EXPECT_EQ(files[0][0], files[1][0]);
  EXPECT_EQ(files[0][1], files[1][1]);
}

TEST_F(WriterTest, TextureSizesKeepTheirLowSixteenBitsAndLevelsOnlyTheirSizes) {
  const struct {
    unsigned int width, height;
    std::uint16_t storedWidth, storedHeight;
  } cases[] = {{65536, 300, 0, 300}, {65537, 65535, 1, 65535}, {65536 + 5, 0x12345678, 5, 0x5678}};
  auto writer = std::make_unique<Writer>(base().c_str(), false);
  int n = 0;
  for (const auto& c : cases) {
    MipDataArray mips = levels({64});
    EXPECT_TRUE(writer->addTexture(("size" + std::to_string(n++)).c_str(), 0, c.width, c.height,
                                   zib_api::FormatR8, mips, "", ""));
  }
  // Only the sizes are read: other pointers, same entries; no elements, no levels.
  const char pixels[64] = {};
  MipDataArray pointed;
  pointed.push_back(MipData(pixels, 64));
  pointed.push_back(MipData(pixels + 1, 16));
  MipDataArray unpointed = levels({64, 16});
  MipDataArray none;
  EXPECT_TRUE(writer->addTexture("pointed", 1, 8, 8, zib_api::FormatR8, pointed, "", ""));
  EXPECT_TRUE(writer->addTexture("unpointed", 1, 8, 8, zib_api::FormatR8, unpointed, "", ""));
  EXPECT_TRUE(writer->addTexture("none", 1, 8, 8, zib_api::FormatR8, none, "", ""));
  EXPECT_EQ(pointed.size(), 2u);
  EXPECT_FALSE(writer->addMorvaInstance("empty", "p", ""));
  destroy(writer);

  const WireHeader committed = header();
  ASSERT_EQ(committed.textures.size(), 6u);
  EXPECT_EQ(committed.textures[0].name, "none");
  EXPECT_TRUE(committed.textures[0].levels.empty());
  EXPECT_EQ(committed.textures[1].levels, (std::vector<WireBlob>{level(64), level(16)}));
  EXPECT_EQ(committed.textures[1].levels, committed.textures[5].levels);
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    const WireTexture& texture = committed.textures[2 + c];
    EXPECT_EQ(texture.name, "size" + std::to_string(c));
    EXPECT_EQ(texture.width, cases[c].storedWidth);
    EXPECT_EQ(texture.height, cases[c].storedHeight);
  }
  EXPECT_TRUE(committed.packages.empty());
  EXPECT_FALSE(std::filesystem::exists(dataFile()));
}

TEST_F(WriterTest, RunningOutOfMemoryWhileBuildingTheEngineLeavesNothingBehind) {
  const std::wstring where = base();
  for (std::uint64_t successes = 0;; ++successes) {
    SCOPED_TRACE(successes);
    std::uint64_t failures = 0;
    std::optional<FailingNew> failing(std::in_place, successes, true);
    try {
      Writer writer(where.c_str(), false);
      // Built: the commit of the empty writer is not what this test is about.
      failures = failing->failures();
      failing.reset();
    } catch (const std::bad_alloc&) {
      failures = failing->failures();
      failing.reset();
      EXPECT_TRUE(std::filesystem::is_empty(dir()));
    }
    if (failures == 0) break;
  }
  EXPECT_TRUE(std::filesystem::exists(headerFile()));
}

TEST_F(WriterTest, RunningOutOfMemoryWhileCommittingKeepsTheEarlierCacheOrPublishesAWholeOne) {
  const std::vector<std::uint8_t> oldHeader = {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The native streams grow their write buffers in the middle of an operation, where the
  // pool cannot recover from an exception; there, running out fails the write instead.
  FaultFileSystem files;
  files.setAllocationFailureFailsTheWrite(true);
  ScopedFileSystem installed(files);
  for (std::uint64_t successes = 0;; ++successes) {
    SCOPED_TRACE(successes);
    writeFileBytes(headerFile(), oldHeader);
    auto writer = std::make_unique<Writer>(base().c_str(), false);
    MipDataArray mips = levels({64});
    EXPECT_TRUE(writer->addTexture("t", 1, 8, 8, zib_api::FormatR8, mips, "i", "p"));
    EXPECT_TRUE(writer->addMorvaImageInput("m", MipData()));
    std::uint64_t failures = 0;
    testing::internal::CaptureStderr();
    {
      FailingNew failing(successes, true);
      writer.reset();  // the destructor returns, whatever runs out
      failures = failing.failures();
    }
    testing::internal::GetCapturedStderr();
    // This writer stored no blob, so until its header is in place the old one stays.
    const std::vector<std::uint8_t> onDisk = readFileBytes(headerFile());
    if (onDisk != oldHeader) {
      const std::optional<WireHeader> published = parseHeader(onDisk);
      ASSERT_TRUE(published.has_value());
      EXPECT_EQ(published->textures.size(), 1u);
    }
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
    EXPECT_EQ(TextureCache::FilePoolTestPeer::openStreamCount(), 0u);
    if (failures == 0) {
      EXPECT_NE(onDisk, oldHeader);
      break;
    }
  }
}

}  // namespace
}  // namespace zib_test
