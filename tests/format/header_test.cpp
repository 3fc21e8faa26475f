/*
 * Checks the header's file format against hand-built bytes, round trips and damaged input. Writer
 * tests compare the file from writeHeaderFile with a HeaderBuilder sequence, and reader tests put
 * built bytes on disk and load them. The two readers differ in reach: loadHeader stops after the
 * name set, while loadFullHeader goes on through the package table and the image inputs, so damage
 * there fails just the latter. The fixture's base path makes writers and readers meet at the same
 * file. Allocators and file systems installed for a scope provoke failures.
 */
#include "format/header.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "format/full_header.h"
#include "storage/whole_file.h"
#include "support/allocators.h"
#include "support/cache_builder.h"
#include "support/fault_file_system.h"
#include "support/header_bytes.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"
#include "writer/header_file.h"

namespace {

using testing::ElementsAreArray;
using TextureCache::BlobEntry;
using TextureCache::CacheIndex;
using TextureCache::ImageInputTable;
using TextureCache::PackageRecord;
using TextureCache::TextureEntry;
using zib_test::HeaderBuilder;
using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;

// Takes its arguments in the same order as HeaderBuilder's blob(), so crafted bytes and expected
// entries can be compared by eye.
BlobEntry blob(std::uint32_t codecId, std::uint32_t offset, std::uint32_t storedSize,
               std::uint32_t decodedSize) {
  BlobEntry entry;
  entry.codecId = codecId;
  entry.offset = offset;
  entry.storedSize = storedSize;
  entry.decodedSize = decodedSize;
  return entry;
}

// A texture as the library's writer records it: sizes only, links unresolved.
TextureEntry writerTexture(std::uint32_t tag) {
  TextureEntry entry;
  entry.format = zib_api::FormatRGBA8;
  entry.storage = TextureCache::MorvaSource;
  entry.width = 64;
  entry.height = 32;
  entry.mipLevels = {blob(0, 0, 0, 16), blob(0, 0, 0, 4)};
  entry.tag = tag;
  return entry;
}

// The ASSERT ends this helper, not the calling test. That is enough to keep the loop from indexing
// past the shorter vector.
void expectSameBlobs(const std::vector<BlobEntry>& actual, const std::vector<BlobEntry>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].codecId, expected[i].codecId);
    EXPECT_EQ(actual[i].offset, expected[i].offset);
    EXPECT_EQ(actual[i].storedSize, expected[i].storedSize);
    EXPECT_EQ(actual[i].decodedSize, expected[i].decodedSize);
  }
}

// Also compares fields that a header may leave out, so the expected entry must hold fresh values
// there, either from asLoaded or by building it from a new TextureEntry.
void expectSameTexture(const TextureEntry& actual, const TextureEntry& expected) {
  EXPECT_EQ(actual.format, expected.format);
  EXPECT_EQ(actual.storage, expected.storage);
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
  expectSameBlobs(actual.mipLevels, expected.mipLevels);
  EXPECT_EQ(actual.dataFileIndex, expected.dataFileIndex);
  EXPECT_EQ(actual.instanceEntryIndex, expected.instanceEntryIndex);
  EXPECT_EQ(actual.instanceBlobIndex, expected.instanceBlobIndex);
  EXPECT_EQ(actual.packageRecordIndex, expected.packageRecordIndex);
  EXPECT_EQ(actual.tag, expected.tag);
}

// The write helpers return what is in the file afterwards, not a buffer in memory, so the layout
// tests cover the file output as well as the encoding.
class HeaderTest : public zib_test::TempDirTest {
 protected:
  // The index a reader starts from.
  CacheIndex readerIndex() const { return CacheIndex(path("cache"), 0, 1); }
  // Must name the same file as index.headerPath for the base path "cache": tests place bytes here
  // and load them through the index.
  std::filesystem::path headerFile() const { return dir() / "cache.hdr.zib"; }

  // Writers put a header under a new name only: an earlier file there goes first.
  Bytes write(CacheIndex& index, std::vector<PackageRecord>& packages, ImageInputTable& images) {
    std::filesystem::remove(std::filesystem::path(index.headerPath));
    // EXPECT rather than ASSERT, because the fatal form needs a function that returns void.
    EXPECT_TRUE(TextureCache::writeHeaderFile(index.headerPath, index, packages, images));
    return zib_test::readFileBytes(std::filesystem::path(index.headerPath));
  }
  // For tests without packages and image inputs. The package table is still written as a count of
  // 0, which is why expected bytes end in one more zero word.
  Bytes write(CacheIndex& index) {
    std::vector<PackageRecord> packages;
    ImageInputTable images;
    return write(index, packages, images);
  }
};

TEST_F(HeaderTest, AnEmptyIndexWritesSixteenBytes) {
  // Flags, data-file count, texture count and package count take 4 bytes each, which makes 16. The
  // texture-link flag adds nothing else while there are no textures.
  CacheIndex index(path("cache"), TextureCache::FlagTextureLinks, 1);
  EXPECT_THAT(write(index), ElementsAreArray({0x02, 0, 0, 0, 0x01, 0, 0, 0,  // flags, data files
                                              0, 0, 0, 0,                    // no textures
                                              0, 0, 0, 0}));                 // no packages
}

// A header is written only into a file its writer creates: whatever has the name already, an
// earlier header or anyone's file, stays as it is.
TEST_F(HeaderTest, NeverWritesIntoAFileThatIsThereAlready) {
  // Longer than the 16 bytes an empty index takes, so overwriting the start and truncating the
  // file would both show.
  const Bytes earlier(100, 0xAB);
  zib_test::writeFileBytes(headerFile(), earlier);
  CacheIndex index(path("cache"), TextureCache::FlagTextureLinks, 1);
  std::vector<PackageRecord> packages;
  ImageInputTable images;
  EXPECT_FALSE(TextureCache::writeHeaderFile(index.headerPath, index, packages, images));
  EXPECT_EQ(zib_test::readFileBytes(headerFile()), earlier);
}

TEST_F(HeaderTest, OneImageInputWithoutDataWrites38Bytes) {
  // 0x6 combines the flags for texture links and image inputs. The size is 16 bytes for the flags
  // and three counts, 4 for the image-input count, 5 for the name, 4 for the use count and 9 for
  // the blob: 38.
  CacheIndex index(path("cache"), 0x6, 1);
  std::vector<PackageRecord> packages;
  ImageInputTable images;
  images["i"].useCount = 1;
  EXPECT_THAT(write(index, packages, images),
              ElementsAreArray({0x06, 0, 0, 0, 0x01, 0, 0,    0, 0, 0,
                                0,    0, 0, 0, 0,    0, 0x01, 0, 0, 0,  // one image input
                                0x01, 0, 0, 0, 0x69,                    // "i"
                                0x01, 0, 0, 0,                          // use count
                                0x00,                                   // codec
                                0,    0, 0, 0,                          // offset
                                0,    0, 0, 0}));                       // decoded size
}

TEST_F(HeaderTest, WritesTextureLevelsAndAnUnresolvedInstance) {
  CacheIndex index(path("cache"), TextureCache::FlagTextureLinks, 1);
  index.textures["t"] = writerTexture(7);
  // The parts add up to 61 bytes: 12 for the flags and two counts, 5 for the name, 6 for format,
  // storage and size, 4 for the level count, 2 * 9 for the levels, 12 for the links and 4 for the
  // package count. A level with codec 0 has no stored size on disk, just codec, offset and decoded
  // size.
  HeaderBuilder expected;
  expected.u32(0x2).u32(1).u32(1).texture("t", 4, 3, 64, 32);
  expected
      .bytes({0x02, 0,    0,    0,                      // two levels
              0x00, 0,    0,    0,   0, 0x10, 0, 0, 0,  // 16 bytes
              0x00, 0,    0,    0,   0, 0x04, 0, 0, 0,  // 4 bytes
              0xFF, 0xFF, 0xFF, 0xFF})                  // unresolved instance
      .u32(0)                                           // package record 0
      .u32(7)                                           // tag
      .u32(0);                                          // no packages
  ASSERT_EQ(expected.size(), 61u);
  EXPECT_THAT(write(index), ElementsAreArray(expected.data()));
  // A stored size of 0 stands for the decoded size once written.
  EXPECT_EQ(index.textures["t"].mipLevels[0].storedSize, 16u);
  EXPECT_EQ(index.textures["t"].mipLevels[1].storedSize, 4u);
}

TEST_F(HeaderTest, OnlyASecondDataFileAddsTheDataFileNumber) {
  // The entry's dataFileIndex is 2 in all four runs, so the count alone decides: 0 and 1 leave the
  // field out, 2 and 3 add it.
  const std::uint32_t counts[] = {0, 1, 2, 3};
  for (const std::uint32_t count : counts) {
    SCOPED_TRACE(count);
    CacheIndex index(path("cache"), 0, 1);
    index.dataFileCount = count;
    TextureEntry& entry = index.textures["t"];
    entry.width = 1;
    entry.height = 2;
    entry.dataFileIndex = 2;
    HeaderBuilder expected;
    // The entry sets neither format nor storage, so 0 and 255 are what a fresh TextureEntry
    // carries. Flags of 0 mean that no links follow the levels.
    expected.u32(0).u32(count).u32(1).texture("t", 0, 255, 1, 2);
    if (count > 1) expected.u32(2);
    expected.u32(0).u32(0);  // no levels; no packages
    EXPECT_THAT(write(index), ElementsAreArray(expected.data()));
  }
}

TEST_F(HeaderTest, WritesThePackageTableAndOnlyFlaggedOptionalSections) {
  // Spells out which sections are expected instead of deriving them from the bits: 0x1 brings the
  // name set and 0x4 the image inputs. 0x2 is set in every case and adds no bytes here, as there
  // are no textures.
  const struct {
    std::uint32_t flags;
    bool nameSet;
    bool imageInputs;
  } cases[] = {{0x2, false, false}, {0x3, true, false}, {0x6, false, true}, {0x7, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    CacheIndex index(path("cache"), c.flags, 1);
    // Given out of order, and present even where the flag is clear. The file must hold "a" before
    // "b" with bit 0x1 set, and neither name without it.
    index.names = {"b", "a"};
    std::vector<PackageRecord> packages(1);
    packages[0].storage = TextureCache::MorvaSource;
    packages[0].blobIndices = {4, 5};  // never on disk, nor is the data-file number
    packages[0].dataFileIndex = 9;
    packages[0].blobEntries = {blob(0, 0, 0, 10), blob(1, 10, 5, 40)};
    ImageInputTable images;
    images["\xE9"] = {2, blob(0, 50, 0, 3)};

    HeaderBuilder expected;
    expected.u32(c.flags).u32(1).u32(0);
    if (c.nameSet) expected.u32(2).string("a").string("b");
    // A package is its storage byte, a blob count and the blobs. The codec 0 blob goes out without
    // its stored size, the codec 1 blob with both sizes.
    expected.u32(1).u8(3).u32(2).rawBlob(0, 10).blob(1, 10, 5, 40);
    if (c.imageInputs) expected.u32(1).string("\xE9").u32(2).rawBlob(50, 3);
    EXPECT_THAT(write(index, packages, images), ElementsAreArray(expected.data()));
  }
}

// Everything the format can hold, under the given flags and data-file count.
struct FullIndex {
  // The names cover an embedded zero, a trailing zero, a byte above 0x7F and the empty string.
  // Since "a" is also the start of "a\0b", code that stops at a zero byte would merge the two
  // textures.
  FullIndex(const std::wstring& base, std::uint32_t flags, std::uint32_t dataFileCount)
      : index(base, flags, dataFileCount), packages(2) {
    TextureEntry a = writerTexture(1);
    // These links and the data-file number differ from the fresh values, so a run that drops the
    // fields can be told from one that keeps them.
    a.instanceEntryIndex = 1;
    a.packageRecordIndex = 1;
    a.dataFileIndex = 2;
    index.textures["a"] = a;
    TextureEntry b;
    b.format = static_cast<zib_api::TextureFormat>(0x21);
    b.storage = TextureCache::Encoded;
    b.width = 0xFFFF;
    b.height = 1;
    // Covers the size rules: a level with both sizes above 0, one with codec 1 and both 0, and a
    // codec 0 level whose stored size of 0 must load as 5.
    b.mipLevels = {blob(1, 7, 3, 100), blob(1, 10, 0, 0), blob(0, 10, 0, 5)};
    b.dataFileIndex = 1;
    b.tag = 0xDEADBEEF;
    index.textures["a\0b"s] = b;
    TextureEntry c;
    c.storage = TextureCache::Raw;
    index.textures["\xE9\0"s] = c;
    index.textures[""] = TextureEntry{};
    index.names = {"n\0"s, "\xE9", ""};
    packages[0].storage = TextureCache::MorvaSource;
    packages[0].blobEntries = {blob(0, 0, 0, 10), blob(1, 10, 6, 20)};
    packages[1].storage = TextureCache::MorvaSource;
    packages[1].blobEntries = {blob(0, 16, 0, 1)};
    images["img\0"s] = {3, blob(0, 17, 0, 4)};
    images["\xE9"] = {1, BlobEntry{}};
  }

  CacheIndex index;
  std::vector<PackageRecord> packages;
  ImageInputTable images;
};

// What a load of `written` gives: absent fields keep their fresh values.
TextureEntry asLoaded(TextureEntry entry, const CacheIndex& written) {
  for (BlobEntry& level : entry.mipLevels) {
    // The same rule the writer applies: blob(0, 0, 0, 16) is expected back with a stored size of
    // 16.
    if (level.storedSize == 0) level.storedSize = level.decodedSize;
  }
  // This field is in no header, so it is reset whatever the flags say.
  entry.instanceBlobIndex = 0;
  // A header with at most one data file has no data-file number, so even a 2 in the written entry
  // loads as 0.
  if (written.dataFileCount <= 1) entry.dataFileIndex = 0;
  if ((written.flags & TextureCache::FlagTextureLinks) == 0) {
    entry.instanceEntryIndex = -1;
    entry.packageRecordIndex = 0;
    entry.tag = 0;
  }
  return entry;
}

TEST_F(HeaderTest, RoundTripsEveryCombinationOfOptionalFields) {
  // 0x80000002 has a bit outside the three flags used here. It must come back unchanged and leave
  // the layout as it is for 0x2.
  for (const std::uint32_t flags : {0x0u, 0x1u, 0x2u, 0x3u, 0x4u, 0x6u, 0x7u, 0x80000002u}) {
    for (const std::uint32_t count : {1u, 3u}) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << " data files " << count);
      FullIndex full(path("cache"), flags, count);
      full.index.textures["a"].instanceBlobIndex = 12;  // kept in the writer's memory only
      // Copied before the write, because encoding fills in stored sizes in the index it is given.
      // asLoaded then applies that rule to an untouched copy, so the expectation does not rest on
      // what the writer did.
      const TextureCache::TextureTable original = full.index.textures;
      // The previous round left its header under the same name, and writeHeaderFile refuses a file
      // that exists.
      std::filesystem::remove(headerFile());
      ASSERT_TRUE(TextureCache::writeHeaderFile(full.index.headerPath, full.index, full.packages,
                                                full.images));

      CacheIndex loaded = readerIndex();
      std::vector<PackageRecord> packages;
      ImageInputTable images;
      ASSERT_TRUE(TextureCache::loadFullHeader(
          loaded, TextureCache::readWholeFile(loaded.headerPath), packages, images));
      CacheIndex readerView = readerIndex();
      ASSERT_TRUE(
          TextureCache::loadHeader(readerView, TextureCache::readWholeFile(readerView.headerPath)));

      // Both readers must give the same result for the part they share.
      for (const CacheIndex* index : {&loaded, &readerView}) {
        EXPECT_EQ(index->flags, flags);
        EXPECT_EQ(index->dataFileCount, count);
        ASSERT_EQ(index->textures.size(), original.size());
        for (const auto& [name, entry] : original) {
          SCOPED_TRACE(testing::PrintToString(name));
          expectSameTexture(index->textures.at(name), asLoaded(entry, full.index));
        }
        if ((flags & TextureCache::FlagNameSet) != 0) {
          EXPECT_EQ(index->names, full.index.names);
        } else {
          EXPECT_TRUE(index->names.empty());
        }
      }
      ASSERT_EQ(packages.size(), 2u);
      for (std::size_t i = 0; i < packages.size(); ++i) {
        EXPECT_EQ(packages[i].storage, TextureCache::MorvaSource);
        // Compared with the records as they stand after the write, unlike the textures, whose
        // expected values come from the earlier copy.
        expectSameBlobs(packages[i].blobEntries, full.packages[i].blobEntries);
      }
      if ((flags & TextureCache::FlagImageInputs) != 0) {
        ASSERT_EQ(images.size(), 2u);
        for (const auto& [name, entry] : full.images) {
          EXPECT_EQ(images.at(name).useCount, entry.useCount);
          expectSameBlobs({images.at(name).blob}, {entry.blob});
        }
      } else {
        EXPECT_TRUE(images.empty());
      }
    }
  }
}

// A header with every section, built by hand, and where the part a reader uses ends.
struct CraftedHeader {
  HeaderBuilder bytes;
  // Taken right after the name set is appended. The package table and the image inputs lie beyond
  // this offset.
  std::size_t readerEnd = 0;
};

CraftedHeader craftedHeader() {
  CraftedHeader crafted;
  HeaderBuilder& h = crafted.bytes;
  // Flags 0x7 and a data-file count of 2 switch on all the optional fields, so cuts can land
  // inside each kind. In both textures the word after the size is the data-file number, followed
  // by the level count, the levels and the links.
  h.u32(0x7).u32(2).u32(2);
  h.texture("a", 4, 0, 4, 4).u32(1).u32(1).rawBlob(0, 64).links(-1, 0, 5);
  h.texture("b\0"s, 4, 2, 2, 2).u32(0).u32(2).blob(1, 64, 10, 16).blob(1, 74, 3, 4).links(0, 1, 6);
  h.u32(2).string("").string("x\xE9");
  crafted.readerEnd = h.size();
  h.u32(1).u8(3).u32(2).rawBlob(0, 8).blob(1, 8, 4, 12);
  h.u32(1).string("i").u32(1).rawBlob(20, 2);
  return crafted;
}

TEST_F(HeaderTest, AHeaderCutAnywhereBeforeTheReaderStopsFailsAndAfterItLoads) {
  const CraftedHeader crafted = craftedHeader();
  const std::size_t whole = crafted.bytes.size();
  // Runs from an empty file to one that lacks its last byte.
  for (std::size_t cut = 0; cut < whole; ++cut) {
    SCOPED_TRACE(cut);
    zib_test::writeFileBytes(headerFile(), crafted.bytes.prefix(cut));
    CacheIndex index = readerIndex();
    // A cut exactly at readerEnd counts as whole: loadHeader needs the bytes before that offset
    // and must not look for the package table behind it.
    const bool readerPartWhole = cut >= crafted.readerEnd;
    EXPECT_EQ(TextureCache::loadHeader(index, TextureCache::readWholeFile(index.headerPath)),
              readerPartWhole);
    if (readerPartWhole) {
      EXPECT_EQ(index.textures.size(), 2u);
      EXPECT_EQ(index.names.size(), 2u);
    } else {
      // The first texture may already have been parsed when the input ends, so a failed load has
      // to drop partial results too.
      EXPECT_TRUE(index.textures.empty());
      EXPECT_TRUE(index.names.empty());
      EXPECT_EQ(index.flags, 0u);
      // The fresh value, although the file says 2 once its second word is complete.
      EXPECT_EQ(index.dataFileCount, 1u);
    }
    CacheIndex toolIndex = readerIndex();
    std::vector<PackageRecord> packages;
    ImageInputTable images;
    // The full reader needs the last byte as well, so it must fail for each of these cuts,
    // including those where loadHeader succeeds.
    EXPECT_FALSE(TextureCache::loadFullHeader(
        toolIndex, TextureCache::readWholeFile(toolIndex.headerPath), packages, images));
    EXPECT_TRUE(toolIndex.textures.empty());
    EXPECT_TRUE(packages.empty());
    EXPECT_TRUE(images.empty());
  }
  crafted.bytes.writeTo(headerFile());
  CacheIndex index = readerIndex();
  std::vector<PackageRecord> packages;
  ImageInputTable images;
  ASSERT_TRUE(TextureCache::loadFullHeader(index, TextureCache::readWholeFile(index.headerPath),
                                           packages, images));
  EXPECT_EQ(packages.size(), 1u);
  EXPECT_EQ(images.size(), 1u);
  const TextureEntry& b = index.textures.at("b\0"s);
  // Read from the file, where the number is 0; the other texture has 1.
  EXPECT_EQ(b.dataFileIndex, 0u);
  expectSameBlobs(b.mipLevels, {blob(1, 64, 10, 16), blob(1, 74, 3, 4)});
  EXPECT_EQ(b.instanceEntryIndex, 0);
  EXPECT_EQ(b.packageRecordIndex, 1u);
}

TEST_F(HeaderTest, LoadsWhatTheFlagsAndCountSayIsThere) {
  // Without links, the next texture's name follows the last level directly.
  HeaderBuilder noLinks;
  noLinks.u32(0x0).u32(1).u32(2);
  // The data-file count is 1, so the word after the size is the level count.
  noLinks.texture("a", 1, 0, 8, 8).u32(1).rawBlob(0, 64);
  noLinks.texture("b", 1, 0, 4, 4).u32(0);
  noLinks.writeTo(headerFile());
  CacheIndex index = readerIndex();
  ASSERT_TRUE(TextureCache::loadHeader(index, TextureCache::readWholeFile(index.headerPath)));
  ASSERT_EQ(index.textures.size(), 2u);
  // Without links in the file, the entries keep the values of a fresh TextureEntry, where -1
  // stands for no instance.
  for (const auto& [name, entry] : index.textures) {
    EXPECT_EQ(entry.instanceEntryIndex, -1);
    EXPECT_EQ(entry.packageRecordIndex, 0u);
    EXPECT_EQ(entry.tag, 0u);
  }
  EXPECT_EQ(index.textures.at("b").width, 4);

  // A name set, unknown flag bits, an unknown storage kind and a count of 0 load as read.
  HeaderBuilder odd;
  // Bit 0x2 is among those set, so links follow the levels. The data-file count of 0 leaves out
  // the data-file number, just as a count of 1 does.
  odd.u32(0xF0000003).u32(0).u32(1).texture("t", 200, 1, 1, 1).u32(0).links(3, 4, 5);
  odd.u32(3).string("m").string("m").string("\0"s);
  odd.bytes({0xFF, 0xFF, 0xFF, 0xFF});  // a package table no reader looks at
  odd.writeTo(headerFile());
  // Starts over, so nothing from the first load can satisfy the checks below.
  index = readerIndex();
  ASSERT_TRUE(TextureCache::loadHeader(index, TextureCache::readWholeFile(index.headerPath)));
  EXPECT_EQ(index.flags, 0xF0000003u);
  EXPECT_EQ(index.dataFileCount, 0u);
  const TextureEntry& t = index.textures.at("t");
  EXPECT_EQ(t.format, 200u);
  EXPECT_EQ(t.storage, 1u);
  EXPECT_EQ(t.tag, 5u);
  // The file lists three members, unsorted and with "m" twice; the set keeps two. A repeated name
  // is accepted, not treated as damage.
  EXPECT_EQ(index.names, (TextureCache::NameSet{"\0"s, "m"}));
}

TEST_F(HeaderTest, ARepeatedTextureNameKeepsTheEntryReadLast) {
  HeaderBuilder h;
  h.u32(0x2).u32(1).u32(3);
  // Differs from the later "t" in format, storage, size, number of levels and links, so an entry
  // merged from both would show.
  h.texture("t", 1, 0, 8, 8).u32(2).rawBlob(0, 64).rawBlob(64, 16).links(2, 1, 11);
  h.texture("u", 1, 0, 1, 1).u32(0).links(-1, 0, 0);
  h.texture("t", 2, 2, 4, 4).u32(1).blob(1, 80, 5, 16).links(-1, 0, 12);
  h.u32(0);
  h.writeTo(headerFile());
  CacheIndex index = readerIndex();
  ASSERT_TRUE(TextureCache::loadHeader(index, TextureCache::readWholeFile(index.headerPath)));
  // Three records are read, but "t" is one key, so the table can end up smaller than the count in
  // the file.
  ASSERT_EQ(index.textures.size(), 2u);
  // The instance, the package record and the data-file number are left at their fresh values: the
  // last record holds -1 and 0, and with one data file no number is stored.
  TextureEntry last;
  last.format = zib_api::FormatRG8;
  last.storage = TextureCache::Encoded;
  last.width = 4;
  last.height = 4;
  last.mipLevels = {blob(1, 80, 5, 16)};
  last.tag = 12;
  expectSameTexture(index.textures.at("t"), last);
}

TEST_F(HeaderTest, CorruptLengthsAndCountsFailCleanly) {
  // Begins a header with name set and links and one data file, so each case continues at the
  // texture count.
  const auto start = [] {
    HeaderBuilder h;
    h.u32(0x3).u32(1);
    return h;
  };
  // The small cases sit just below a limit. An empty name, format, storage, size and level count
  // take 4 + 6 + 4 = 14 bytes, one more than the 13 given; two levels of 9 bytes take 18, one more
  // than the 17 given. The large level count asks for 0x10000000 * 9 bytes, over 2 GB, while 21
  // bytes follow it.
  const struct {
    const char* what;
    HeaderBuilder bytes;
  } cases[] = {
      {"texture count 0xFFFFFFFF", start().u32(0xFFFFFFFF).texture("t", 0, 0, 1, 1).u32(0)},
      {"one texture in 13 bytes", start().u32(1).bytes(Bytes(13, 0))},
      {"name length 0xFFFFFFFF", start().u32(1).u32(0xFFFFFFFF).bytes(Bytes(40, 0))},
      {"level count 0xFFFFFFFF", start().u32(1).texture("t", 0, 0, 1, 1).u32(0xFFFFFFFF)},
      {"level count for gigabytes",
       start().u32(1).texture("t", 0, 0, 1, 1).u32(0x10000000).rawBlob(0, 1).links(0, 0, 0)},
      {"two levels in 17 bytes",
       start().u32(1).texture("t", 0, 0, 1, 1).u32(2).rawBlob(0, 1).bytes(Bytes(8, 0))},
      {"name set count 0xFFFFFFFF", start().u32(0).u32(0xFFFFFFFF).string("a").u32(0)},
      {"name set member past the end", start().u32(0).u32(1).u32(5).bytes({'a', 'b'})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.bytes.writeTo(headerFile());
    CacheIndex index = readerIndex();
    // Content from before the call must be gone too: a failed load clears the index instead of
    // leaving it as it was.
    index.textures["left over"].tag = 1;
    index.names.insert("left over");
    EXPECT_FALSE(TextureCache::loadHeader(index, TextureCache::readWholeFile(index.headerPath)));
    EXPECT_TRUE(index.textures.empty());
    EXPECT_TRUE(index.names.empty());

    // readHeader gets the same bytes from memory and reports by exception what loadHeader reports
    // as false.
    TextureCache::InputArchive archive(c.bytes.data().data(),
                                       static_cast<std::uint32_t>(c.bytes.size()));
    CacheIndex parsed = readerIndex();
    EXPECT_THROW(TextureCache::readHeader(archive, parsed), TextureCache::DeserializationError);
  }
}

TEST_F(HeaderTest, CorruptToolSectionsFailOnlyTheFullRead) {
  // No case sets bit 0x1, so the part loadHeader needs is the first three words, which are sound
  // in each input. The damage begins at the package count or later.
  const struct {
    const char* what;
    HeaderBuilder bytes;
  } cases[] = {
      {"package count 0xFFFFFFFF", HeaderBuilder().u32(0x6).u32(1).u32(0).u32(0xFFFFFFFF)},
      {"blob count past the end", HeaderBuilder().u32(0x2).u32(1).u32(0).u32(1).u8(3).u32(2)},
      {"image count 0xFFFFFFFF",
       HeaderBuilder().u32(0x6).u32(1).u32(0).u32(0).u32(0xFFFFFFFF).bytes(Bytes(16, 0))},
      {"image name past the end",
       HeaderBuilder().u32(0x4).u32(1).u32(0).u32(0).u32(1).u32(0xFFFFFFFF).bytes(Bytes(13, 0))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.bytes.writeTo(headerFile());
    CacheIndex index = readerIndex();
    EXPECT_TRUE(TextureCache::loadHeader(index, TextureCache::readWholeFile(index.headerPath)));
    // Both outputs start filled, so the checks below show that a failed full read empties them
    // even if it stops before reaching their section.
    std::vector<PackageRecord> packages(1);
    ImageInputTable images;
    images["left over"].useCount = 1;
    EXPECT_FALSE(TextureCache::loadFullHeader(index, TextureCache::readWholeFile(index.headerPath),
                                              packages, images));
    EXPECT_TRUE(packages.empty());
    EXPECT_TRUE(images.empty());
  }
}

TEST_F(HeaderTest, AMissingOrEmptyHeaderFailsAndKeepsNothing) {
  CacheIndex index = readerIndex();
  index.textures["stale"].tag = 1;
  // No file has been written yet. The result of readWholeFile is passed on unchecked, so
  // loadHeader itself has to turn a missing file into false.
  EXPECT_FALSE(TextureCache::loadHeader(index, TextureCache::readWholeFile(index.headerPath)));
  EXPECT_TRUE(index.textures.empty());

  // A different case from a missing file: this one can be opened, but has no bytes for the flags.
  zib_test::writeFileBytes(headerFile(), {});
  index.names.insert("stale");
  EXPECT_FALSE(TextureCache::loadHeader(index, TextureCache::readWholeFile(index.headerPath)));
  EXPECT_TRUE(index.names.empty());
  EXPECT_EQ(index.flags, 0u);
  EXPECT_EQ(index.dataFileCount, 1u);
}

TEST_F(HeaderTest, TheFileBufferComesFromTheAllocatorAndGoesBack) {
  CacheIndex written(path("cache"), 0x2, 1);
  written.textures["t"] = writerTexture(1);
  // Written before the counting allocator is installed, so the counts cover the load alone.
  write(written);
  {
    zib_test::CountingAllocator counting;
    zib_test::ScopedAllocator scope(counting);
    CacheIndex index = readerIndex();
    EXPECT_TRUE(TextureCache::loadHeader(index, TextureCache::readWholeFile(index.headerPath)));
    // The one block is the file buffer. The tables in the index take nothing from this allocator,
    // and the buffer is returned although the index is still alive.
    EXPECT_EQ(counting.allocations(), 1u);
    EXPECT_EQ(counting.liveBlocks(), 0u);
  }
  // A countdown of 0 refuses the first request, and the load above made just one, so here the file
  // buffer is what cannot be had.
  zib_test::CountdownAllocator failing(0, false);
  zib_test::ScopedAllocator scope(failing);
  CacheIndex index = readerIndex();
  EXPECT_FALSE(TextureCache::loadHeader(index, TextureCache::readWholeFile(index.headerPath)));
  EXPECT_TRUE(index.textures.empty());
  EXPECT_EQ(failing.failures(), 1u);
}

TEST_F(HeaderTest, AHeaderWithoutMemoryToBeEncodedIsNotWrittenAtAll) {
  FullIndex full(path("cache"), 0x7, 3);
  zib_test::CountdownAllocator failing(0, false);
  {
    zib_test::ScopedAllocator scope(failing);
    EXPECT_FALSE(TextureCache::writeHeaderFile(full.index.headerPath, full.index, full.packages,
                                               full.images));
  }
  // The encoder gives up at the first refusal instead of asking again.
  EXPECT_EQ(failing.failures(), 1u);
  // Not even an empty file may stay under the name, as it would make a later write fail.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(full.index.headerPath)));
}

TEST_F(HeaderTest, WritingReportsAHeaderThatDidNotReachTheDisk) {
  FullIndex full(path("cache"), 0x7, 3);
  // The path argument decides where the header goes, not index.headerPath. Its parent directory
  // does not exist, so the file cannot be created.
  EXPECT_FALSE(TextureCache::writeHeaderFile((dir() / "missing" / "c.hdr.zib").wstring(),
                                             full.index, full.packages, full.images));
  // Every byte budget short of the whole header fails; the whole header with a failing flush
  // fails too.
  const std::size_t whole = write(full.index, full.packages, full.images).size();
  for (std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{7}, std::uint64_t{whole - 1}}) {
    SCOPED_TRACE(budget);
    zib_test::FaultFileSystem shortDisk(budget);
    zib_test::ScopedFileSystem scope(shortDisk);
    EXPECT_FALSE(TextureCache::writeHeaderFile(full.index.headerPath, full.index, full.packages,
                                               full.images));
  }
  zib_test::FaultFileSystem failingSync(whole);
  failingSync.failWhen(
      [](const std::string& operation, const std::string&) { return operation == "sync"; });
  zib_test::ScopedFileSystem scope(failingSync);
  EXPECT_FALSE(
      TextureCache::writeHeaderFile(full.index.headerPath, full.index, full.packages, full.images));
}

}  // namespace

namespace {

TEST_F(HeaderTest, CacheBuilderStoresLevelsWhereTheLoadedIndexPoints) {
  // The sizes fit four bytes per texel: 8 * 8 * 4 = 256, the half-size level 4 * 4 * 4 = 64, and 5
  // * 5 * 4 = 100. Different fill bytes tell the levels apart.
  const zib_test::Bytes level0(256, 0x11), level1(64, 0x22), moss(100, 0x33);
  zib_test::CacheBuilder cache(path("cache"), 2);
  cache.addTexture("brick", 8, 8, {level0, level1});
  // The last two arguments select encoded storage and data file 1; "brick" leaves them out and
  // ends up raw in file 0.
  cache.addTexture("moss", 5, 5, {moss}, TextureCache::Encoded, 1);
  ASSERT_TRUE(cache.write());

  CacheIndex index = readerIndex();
  ASSERT_TRUE(TextureCache::loadHeader(index, TextureCache::readWholeFile(index.headerPath)));
  EXPECT_EQ(index.dataFileCount, 2u);
  const Bytes file0 = zib_test::readFileBytes(std::filesystem::path(index.dataFilePath(0)));
  const Bytes file1 = zib_test::readFileBytes(std::filesystem::path(index.dataFilePath(1)));

  const TextureEntry& brick = index.textures.at("brick");
  EXPECT_EQ(brick.storage, TextureCache::Raw);
  EXPECT_EQ(brick.dataFileIndex, 0u);
  // The levels lie back to back: the first covers bytes 0 to 255, so the second starts at offset
  // 256.
  expectSameBlobs(brick.mipLevels, {blob(0, 0, 256, 256), blob(0, 256, 64, 64)});
  EXPECT_EQ(Bytes(file0.begin(), file0.begin() + 256), level0);
  // Comparing up to the end of the file also shows that nothing follows the second level, neither
  // padding nor data of "moss".
  EXPECT_EQ(Bytes(file0.begin() + 256, file0.end()), level1);

  const TextureEntry& mossEntry = index.textures.at("moss");
  EXPECT_EQ(mossEntry.storage, TextureCache::Encoded);
  EXPECT_EQ(mossEntry.dataFileIndex, 1u);
  ASSERT_EQ(mossEntry.mipLevels.size(), 1u);
  const BlobEntry& level = mossEntry.mipLevels[0];
  EXPECT_EQ(level.codecId, 1u);
  // File 1 holds this one level and nothing else, so the whole file can be handed to uncompress.
  ASSERT_EQ(file1.size(), level.storedSize);
  Bytes inflated(level.decodedSize);
  // uncompress reads the capacity of the output buffer from this variable and stores the decoded
  // length back into it.
  uLongf inflatedSize = static_cast<uLongf>(inflated.size());
  ASSERT_EQ(uncompress(inflated.data(), &inflatedSize, file1.data(), level.storedSize), Z_OK);
  // The buffer was sized from the header's decodedSize, so this also requires that size to be 100.
  EXPECT_EQ(inflated, moss);
}

}  // namespace
