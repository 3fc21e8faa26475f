/*
 * Opens ReaderEngine over caches with missing, surplus or unusual data files and checks which
 * files it looks for, which textures still load and how many descriptors stay open. The fixture's
 * cacheOver() ties the name, contents and data file of a texture to one number, so a read from the
 * wrong file shows up as wrong bytes. Tests that check file accesses install a recording file
 * system around the engine's whole life and compare the full list of queries in order. Headers
 * that the builder would not write are assembled field by field or cut from a valid one.
 */
#include "reader/reader_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "storage/file_pool.h"
#include "support/cache_builder.h"
#include "support/fault_file_system.h"
#include "support/header_bytes.h"
#include "support/reader_cache.h"
#include "support/scoped_file_system.h"
#include "support/temp_dir.h"

namespace {

using TextureCache::ReaderEngine;
using zib_test::CacheBuilder;
using zib_test::halvingChain;
using zib_test::patternBytes;

class ReaderEngineTest : public zib_test::TempDirTest {
 protected:
  std::wstring base() const { return path("cache"); }

  // One 2 x 2 raw texture per entry of `files`, named "t<n>" and stored in data file n.
  CacheBuilder cacheOver(std::uint32_t dataFileCount, const std::vector<std::uint32_t>& files) {
    CacheBuilder cache(base(), dataFileCount, 0);
    for (const std::uint32_t n : files) {
      cache.addRawTexture(zib_test::numbered("t", n), 2, 2, {patternBytes(4, n)}, n);
    }
    return cache;
  }

  static bool fetches(const ReaderEngine& engine, const std::string& name,
                      const std::vector<std::uint8_t>& expected) {
    std::vector<char> buffer(expected.size());
    return engine.getMipMap(name.c_str(), 2, 2, buffer.data(),
                            static_cast<std::uint32_t>(buffer.size())) &&
           std::equal(buffer.begin(), buffer.end(), expected.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  }
};

TEST_F(ReaderEngineTest, HeaderThatDoesNotLoadGivesAnEmptyEngineWithoutDataFiles) {
  CacheBuilder cache = cacheOver(1, {0});
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  const auto valid = zib_test::readFileBytes(cache.headerPath());
  // With no name set and no image inputs, the header ends with the 4-byte package count.
  const std::vector<std::uint8_t> cutInTextureTable(valid.begin(), valid.end() - 5);
  const struct {
    const char* what;
    std::optional<std::vector<std::uint8_t>> header;
  } cases[] = {
      {"missing", std::nullopt},
      {"empty", std::vector<std::uint8_t>{}},
      {"flags and a count of 0xFFFFFFFF data files only",
       std::vector<std::uint8_t>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"cut inside the texture table", cutInTextureTable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a header, which is already the whole setup for "missing".
    std::filesystem::remove(cache.headerPath());
    if (c.header) zib_test::writeFileBytes(cache.headerPath(), *c.header);
    ReaderEngine engine(base());
    EXPECT_EQ(engine.textures().size(), 0u);
    // Data file 0 does exist on disk, but without a loaded header nothing refers to it.
    EXPECT_EQ(engine.dataFile(0), nullptr);
    EXPECT_FALSE(fetches(engine, "t0", patternBytes(4, 0)));
  }
}

// Data files keep their own numbers when one is missing; closing the gap would make "t2" read from
// the wrong file.
TEST_F(ReaderEngineTest, MissingMiddleDataFileFailsOnlyItsOwnTextures) {
  CacheBuilder cache = cacheOver(3, {0, 1, 2});
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  std::filesystem::remove(cache.dataFilePath(1));
  ReaderEngine engine(base());
  EXPECT_NE(engine.dataFile(0), nullptr);
  EXPECT_EQ(engine.dataFile(1), nullptr);
  EXPECT_NE(engine.dataFile(2), nullptr);
  EXPECT_TRUE(fetches(engine, "t0", patternBytes(4, 0)));
  EXPECT_FALSE(fetches(engine, "t1", patternBytes(4, 1)));
  EXPECT_TRUE(fetches(engine, "t2", patternBytes(4, 2)));
}

// The header still loads and lists the texture, but with a count of 0 even data file 0 is out of
// range.
TEST_F(ReaderEngineTest, DataFileCountZeroKnowsTexturesButReadsNothing) {
  CacheBuilder cache = cacheOver(0, {0});
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  ReaderEngine engine(base());
  EXPECT_EQ(engine.index().dataFileCount, 0u);
  EXPECT_EQ(engine.textures().size(), 1u);
  EXPECT_EQ(engine.dataFile(0), nullptr);
  EXPECT_FALSE(fetches(engine, "t0", patternBytes(4, 0)));
}

TEST_F(ReaderEngineTest, ProbesOnlyReferencedDataFilesBelowTheCountInAscendingOrder) {
  // The numbers are given out of order, and 4 gets a second reference below, so the query list
  // also proves sorting and a single query per file.
  CacheBuilder cache = cacheOver(6, {4, 1, 9});
  cache.addRawTexture("again4", 2, 2, {patternBytes(4, 44)}, 4);
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  // Every number has a file on disk; only the referenced ones below the count may be used.
  for (std::uint32_t n = 0; n < 10; ++n) {
    if (!std::filesystem::exists(cache.dataFilePath(n))) {
      zib_test::writeFileBytes(cache.dataFilePath(n), patternBytes(4, n));
    }
  }
  zib_test::FaultFileSystem recording;
  recording.setLogging(true);
  {
    // The engine is created and destroyed inside this scope, so the recording covers all its
    // accesses and no others.
    zib_test::ScopedFileSystem scope(recording);
    ReaderEngine engine(base());
    EXPECT_EQ(engine.dataFile(0), nullptr);
    EXPECT_NE(engine.dataFile(1), nullptr);
    EXPECT_NE(engine.dataFile(4), nullptr);
    EXPECT_EQ(engine.dataFile(5), nullptr);
    // Texture "t9" refers to this file and it exists, but 9 is not below the count of 6.
    EXPECT_EQ(engine.dataFile(9), nullptr);
    // The fetches reach files 1 and 4 without adding a query to the list checked below.
    EXPECT_TRUE(fetches(engine, "t1", patternBytes(4, 1)));
    EXPECT_TRUE(fetches(engine, "again4", patternBytes(4, 44)));
    EXPECT_FALSE(fetches(engine, "t9", patternBytes(4, 9)));
  }
  // The header before and after the data files it names.
  EXPECT_THAT(recording.queried(),
              ::testing::ElementsAre(cache.headerPath().wstring(), cache.index().dataFilePath(1),
                                     cache.index().dataFilePath(4), cache.headerPath().wstring()));
}

TEST_F(ReaderEngineTest, AnEntryReplacedByALaterOneOfItsNameNamesNoDataFile) {
  // Both data files exist; "t" is read first in file 4, then again in file 1.
  for (const std::uint32_t count : {6u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    zib_test::HeaderBuilder header;
    header.u32(0).u32(count).u32(3);
    // The first "t" is a 2 x 2 texture in data file 4 with one raw level of 4 bytes at offset 0.
    // It is the only reference to file 4, and the third record replaces it.
    header.texture("t", 4, 0, 2, 2).u32(4).u32(1).rawBlob(0, 4);
    header.texture("u", 4, 0, 2, 2).u32(1).u32(1).rawBlob(4, 4);
    header.texture("t", 4, 0, 2, 2).u32(1).u32(1).rawBlob(0, 4);
    header.u32(0);
    header.writeTo(dir() / "cache.hdr.zib");
    // Serves only to work out the file names.
    const TextureCache::CacheIndex paths(base(), 0, 1);
    // Both files hold 8 bytes but with different patterns, so reading "t" from file 4 would give
    // the wrong contents.
    zib_test::writeFileBytes(std::filesystem::path(paths.dataFilePath(1)), patternBytes(8, 1));
    zib_test::writeFileBytes(std::filesystem::path(paths.dataFilePath(4)), patternBytes(8, 4));
    zib_test::FaultFileSystem recording;
    recording.setLogging(true);
    {
      zib_test::ScopedFileSystem scope(recording);
      ReaderEngine engine(base());
      EXPECT_EQ(engine.textures().size(), 2u);
      EXPECT_TRUE(fetches(engine, "t", patternBytes(4, 1)));
      EXPECT_EQ(engine.dataFile(4), nullptr);
    }
    EXPECT_THAT(recording.queried(),
                ::testing::ElementsAre(paths.headerPath, paths.dataFilePath(1), paths.headerPath));
  }
}

// The count is a number from the header, and neither time nor memory may grow with it; only the
// two referenced files are queried.
TEST_F(ReaderEngineTest, HugeDataFileCountCostsOnlyTheReferencedProbes) {
  CacheBuilder cache = cacheOver(0xFFFFFFFF, {0, 0xFFFFFFFE});
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  // 0xFFFFFFFE is the highest number below the count, so it is in range and must be looked for,
  // but it is gone and its texture fails.
  std::filesystem::remove(cache.dataFilePath(0xFFFFFFFE));
  zib_test::FaultFileSystem recording;
  recording.setLogging(true);
  {
    zib_test::ScopedFileSystem scope(recording);
    ReaderEngine engine(base());
    EXPECT_EQ(engine.index().dataFileCount, 0xFFFFFFFFu);
    EXPECT_TRUE(fetches(engine, "t0", patternBytes(4, 0)));
    EXPECT_FALSE(fetches(engine, "t4294967294", patternBytes(4, 0xFFFFFFFE)));
  }
  EXPECT_THAT(
      recording.queried(),
      ::testing::ElementsAre(cache.headerPath().wstring(), cache.index().dataFilePath(0),
                             cache.index().dataFilePath(0xFFFFFFFE), cache.headerPath().wstring()));
}

TEST_F(ReaderEngineTest, DataFileIndexBeyondTheCountFails) {
  CacheBuilder cache = cacheOver(2, {0, 5});
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  // Makes sure the file is there, so the refusal of "t5" comes from 5 not being below the count of
  // 2 and not from a missing file.
  ASSERT_TRUE(std::filesystem::exists(cache.dataFilePath(5)));
  ReaderEngine engine(base());
  EXPECT_TRUE(fetches(engine, "t0", patternBytes(4, 0)));
  EXPECT_FALSE(fetches(engine, "t5", patternBytes(4, 5)));
}

TEST_F(ReaderEngineTest, ManyDataFilesStayWithinTheStreamCap) {
  const auto before = zib_test::openDescriptorCount();
  if (!before) GTEST_SKIP() << "this system does not list a process's open descriptors";
  // More than twice as many files as the pool may keep open, so streams have to be closed to make
  // room within a single round.
  constexpr std::uint32_t kFiles = 2 * TextureCache::FilePool::kMaxOpenStreams + 3;
  std::vector<std::uint32_t> files;
  for (std::uint32_t n = 0; n < kFiles; ++n) files.push_back(n);
  CacheBuilder cache = cacheOver(kFiles, files);
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  ReaderEngine engine(base());
  // The second round fetches from files whose streams were closed in the first one, so they must
  // be opened again and still give the right bytes.
  for (int round = 0; round < 2; ++round) {
    for (const std::uint32_t n : files) {
      SCOPED_TRACE(n);
      EXPECT_TRUE(fetches(engine, zib_test::numbered("t", n), patternBytes(4, n)));
      // Checked after each fetch, because a brief excess in the middle of a round would not show
      // at the end.
      EXPECT_LE(*zib_test::openDescriptorCount(),
                *before + TextureCache::FilePool::kMaxOpenStreams);
    }
  }
}

// Each engine is destroyed at the end of its loop pass, and the pool must give up the streams
// opened for it by then; one descriptor left per engine would add 100 to the count.
TEST_F(ReaderEngineTest, OpeningAndClosingManyEnginesLeavesNoDescriptor) {
  const auto before = zib_test::openDescriptorCount();
  if (!before) GTEST_SKIP() << "this system does not list a process's open descriptors";
  CacheBuilder cache = cacheOver(3, {0, 1, 2});
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  for (std::uint32_t i = 0; i < 100; ++i) {
    ReaderEngine engine(base());
    ASSERT_TRUE(fetches(engine, zib_test::numbered("t", i % 3), patternBytes(4, i % 3)));
  }
  EXPECT_EQ(*zib_test::openDescriptorCount(), *before);
}

}  // namespace
