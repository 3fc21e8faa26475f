#include <gtest/gtest.h>
#include <zib_api/zib_api_c.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/reader_cache.h"
#include "support/temp_dir.h"

namespace {

class CApiStatusTest : public zib_test::TempDirTest {
 protected:
  std::string base(const std::string& name) const { return (dir() / name).string(); }
};

// A missing and a damaged cache are no empty cache: no reader, and the reason.
TEST_F(CApiStatusTest, OpeningNoCacheAnswersWhyAndGivesNoReader) {
  zib_writer* writer = nullptr;
  ASSERT_EQ(zib_writer_open(base("empty").c_str(), &writer), ZIB_OK);
  ASSERT_EQ(zib_writer_close(writer), ZIB_OK);
  zib_test::writeFileBytes(dir() / "damaged.hdr.zib", {});
  const struct {
    const char* base;
    int expected;
  } cases[] = {{"absent", ZIB_NO_HEADER}, {"damaged", ZIB_NOT_A_CACHE}, {"empty", ZIB_OK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    zib_reader* reader = reinterpret_cast<zib_reader*>(1);
    EXPECT_EQ(zib_reader_open(base(c.base).c_str(), &reader), c.expected);
    EXPECT_EQ(reader != nullptr, c.expected == ZIB_OK);
    EXPECT_EQ(zib_reader_texture_count(reader), 0u);
    zib_reader_close(reader);
  }
}

// The refused commit that closing a Writer used to call a success.
TEST_F(CApiStatusTest, ClosingAWriterAnswersForItsCommit) {
  zib_level_cache_writer* holder = nullptr;
  ASSERT_EQ(zib_level_cache_writer_open(base("c").c_str(), 1, 0, &holder), ZIB_OK);
  zib_writer* writer = nullptr;
  ASSERT_EQ(zib_writer_open(base("c").c_str(), &writer), ZIB_OK);
  EXPECT_EQ(zib_writer_close(writer), ZIB_LOCKED);
  EXPECT_FALSE(std::filesystem::exists(dir() / "c.hdr.zib"));

  zib_level_cache_writer* second = reinterpret_cast<zib_level_cache_writer*>(1);
  EXPECT_EQ(zib_level_cache_writer_open(base("c").c_str(), 1, 0, &second), ZIB_LOCKED);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(zib_level_cache_writer_close(holder), ZIB_OK);
}

TEST_F(CApiStatusTest, ALevelCacheWriterAnswersWhichRuleATextureBreaks) {
  for (const unsigned int count : {0u, 1025u}) {
    zib_level_cache_writer* refused = reinterpret_cast<zib_level_cache_writer*>(1);
    EXPECT_EQ(zib_level_cache_writer_open(base("c").c_str(), count, 0, &refused),
              ZIB_DATA_FILE_COUNT);
    EXPECT_EQ(refused, nullptr);
  }
  EXPECT_EQ(fileNames(), std::vector<std::string>{});

  const std::vector<unsigned char> bytes(64, 9);
  const struct {
    const char* what;
    unsigned int width, height, format;
    std::vector<unsigned int> sizes;
    int expected;
  } cases[] = {
      {"width 70000", 70000, 1, 1, {1}, ZIB_DIMENSION_TOO_LARGE},
      {"format 999", 1, 1, 999, {1}, ZIB_FORMAT_OUT_OF_RANGE},
      {"10 bytes for 4 x 4 RGBA8", 4, 4, 4, {10}, ZIB_WRONG_LEVEL_SIZE},
      {"no levels", 4, 4, 4, {}, ZIB_NO_LEVELS},
      {"0 x 0", 0, 0, 1, {1}, ZIB_ZERO_DIMENSION},
      {"6 levels for 4 x 4", 4, 4, 0, {1, 1, 1, 1, 1, 1}, ZIB_TOO_MANY_LEVELS},
      {"4 x 4 RGBA8", 4, 4, 4, {64, 16, 4}, ZIB_OK},
      {"the same name again", 4, 4, 4, {64, 16, 4}, ZIB_DUPLICATE_NAME},
  };
  zib_level_cache_writer* writer = nullptr;
  ASSERT_EQ(zib_level_cache_writer_open(base("c").c_str(), 1, 0, &writer), ZIB_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<const void*> levels(c.sizes.size(), bytes.data());
    EXPECT_EQ(zib_level_cache_writer_add_texture(writer, "t", 0, c.width, c.height, c.format,
                                                 levels.data(), c.sizes.data(),
                                                 static_cast<unsigned int>(c.sizes.size())),
              c.expected);
  }
  EXPECT_EQ(zib_level_cache_writer_commit(writer), ZIB_OK);
  EXPECT_EQ(zib_level_cache_writer_commit(writer), ZIB_FINISHED);
  EXPECT_EQ(zib_level_cache_writer_close(writer), ZIB_OK);
}

// Null bytes behind a size are the caller's mistake, not a failure of the cache.
TEST_F(CApiStatusTest, NullBuffersWithASizeAreInvalidArguments) {
  const auto chain = zib_test::halvingChain(2, 2, 1);
  const void* levels[] = {chain[0].data(), chain[1].data()};
  const unsigned int sizes[] = {4, 1};
  zib_level_cache_writer* cache = nullptr;
  ASSERT_EQ(zib_level_cache_writer_open(base("c").c_str(), 1, 0, &cache), ZIB_OK);
  ASSERT_EQ(zib_level_cache_writer_add_texture(cache, "t", 0, 2, 2, 1, levels, sizes, 2), ZIB_OK);
  const void* missing[] = {nullptr, chain[1].data()};
  EXPECT_EQ(zib_level_cache_writer_add_texture(cache, "u", 0, 2, 2, 1, missing, sizes, 2),
            ZIB_INVALID_ARGUMENT);
  ASSERT_EQ(zib_level_cache_writer_close(cache), ZIB_OK);

  zib_reader* reader = nullptr;
  ASSERT_EQ(zib_reader_open(base("c").c_str(), &reader), ZIB_OK);
  EXPECT_EQ(zib_reader_get_mip_level(reader, "t", 0, nullptr, 4), ZIB_INVALID_ARGUMENT);
  EXPECT_EQ(zib_reader_get_mip_map(reader, "t", 2, 2, nullptr, 4), ZIB_INVALID_ARGUMENT);
  char buffer[4];
  EXPECT_EQ(zib_reader_get_mip_level(reader, "t", 0, buffer, 4), ZIB_OK);
  zib_reader_close(reader);

  zib_writer* writer = nullptr;
  ASSERT_EQ(zib_writer_open(base("w").c_str(), &writer), ZIB_OK);
  EXPECT_EQ(zib_writer_add_package(writer, "p", nullptr, 4), ZIB_INVALID_ARGUMENT);
  EXPECT_EQ(zib_writer_add_image_input(writer, "g", nullptr, 4), ZIB_INVALID_ARGUMENT);
  EXPECT_EQ(zib_writer_add_texture(writer, "t", 0, 1, 1, 1, nullptr, 1, "i", "p"),
            ZIB_INVALID_ARGUMENT);
  EXPECT_EQ(zib_writer_add_package(writer, "p", "x", 0), ZIB_EMPTY_DATA);
  EXPECT_EQ(zib_writer_close(writer), ZIB_OK);
}

}  // namespace
