#include <gtest/gtest.h>
#include <zib_api/zib_api_c.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "format/header.h"
#include "storage/whole_file.h"
#include "support/new_countdown.h"
#include "support/reader_cache.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class CApiTest : public zib_test::TempDirTest {
 protected:
  std::string base(const std::string& name) const { return (dir() / name).string(); }
};

TEST_F(CApiTest, ALevelCacheWrittenThroughCIsServedThroughC) {
  const auto chain = zib_test::halvingChain(40, 40, 7);  // 40, 20, 10, 5, 2, 1
  std::vector<const void*> levels;
  std::vector<unsigned int> sizes;
  for (const Bytes& level : chain) {
    levels.push_back(level.data());
    sizes.push_back(static_cast<unsigned int>(level.size()));
  }
  const auto count = static_cast<unsigned int>(chain.size());
  for (const int encode : {0, 1}) {
    SCOPED_TRACE(encode);
    zib_level_cache_writer* writer = nullptr;
    ASSERT_EQ(zib_level_cache_writer_open(base("c").c_str(), 2, encode, &writer), ZIB_OK);
    EXPECT_EQ(zib_level_cache_writer_add_texture(writer, "wood", 5, 40, 40, 1, levels.data(),
                                                 sizes.data(), count),
              ZIB_OK);
    EXPECT_EQ(zib_level_cache_writer_add_texture(writer, "wood", 5, 40, 40, 1, levels.data(),
                                                 sizes.data(), count),
              ZIB_DUPLICATE_NAME);
    EXPECT_EQ(zib_level_cache_writer_add_texture(writer, "x", 0, 1, 1, 1, nullptr, sizes.data(), 1),
              ZIB_INVALID_ARGUMENT);
    EXPECT_EQ(zib_level_cache_writer_commit(writer), ZIB_OK);
    EXPECT_EQ(zib_level_cache_writer_close(writer), ZIB_OK);

    zib_reader* reader = nullptr;
    ASSERT_EQ(zib_reader_open(base("c").c_str(), &reader), ZIB_OK);
    ASSERT_EQ(zib_reader_texture_count(reader), 1u);
    EXPECT_STREQ(zib_reader_texture_name(reader, 0), "wood");
    EXPECT_EQ(zib_reader_texture_name(reader, 1), nullptr);
    zib_texture_info info{};
    ASSERT_EQ(zib_reader_texture_info(reader, "wood", &info), ZIB_OK);
    EXPECT_EQ(info.format, 1u);
    EXPECT_EQ(info.width, 40u);
    EXPECT_EQ(info.level_count, count);
    EXPECT_EQ(info.tag, 5u);
    EXPECT_EQ(zib_reader_texture_info(reader, "oak", &info), ZIB_FAILED);
    for (unsigned int k = 0; k < count; ++k) {
      ASSERT_EQ(zib_reader_level_size(reader, "wood", k), sizes[k]);
      std::vector<char> buffer(sizes[k]);
      ASSERT_EQ(zib_reader_get_mip_level(reader, "wood", k, buffer.data(), sizes[k]), ZIB_OK);
      EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), chain[k]);
    }
    std::vector<char> level0(sizes[0]);
    EXPECT_EQ(zib_reader_get_mip_map(reader, "wood", 40, 40, level0.data(), sizes[0]), ZIB_OK);
    EXPECT_EQ(zib_reader_get_mip_level(reader, "wood", count, level0.data(), 1), ZIB_FAILED);
    zib_reader_close(reader);
  }
}

TEST_F(CApiTest, ALevelCacheWriterOpensWithACodecIdAndRefusesAnIdWithoutACodec) {
  const Bytes level(256, 3);
  const void* levels[] = {level.data()};
  const unsigned int sizes[] = {256};
  for (const unsigned int codec : {ZIB_CODEC_STORED_AS_IS, ZIB_CODEC_ZIP}) {
    SCOPED_TRACE(codec);
    zib_level_cache_writer* writer = nullptr;
    ASSERT_EQ(zib_level_cache_writer_open_codec(base("c").c_str(), 1, codec, &writer), ZIB_OK);
    EXPECT_EQ(zib_level_cache_writer_add_texture(writer, "t", 0, 16, 16, 1, levels, sizes, 1),
              ZIB_OK);
    EXPECT_EQ(zib_level_cache_writer_close(writer), ZIB_OK);
    TextureCache::CacheIndex index(path("c"), 0, 1);
    ASSERT_TRUE(TextureCache::loadHeader(index, TextureCache::readWholeFile(index.headerPath)));
    EXPECT_EQ(index.textures.at("t").mipLevels.at(0).codecId, codec);
  }
  for (const unsigned int codec : {2u, 7u}) {
    SCOPED_TRACE(codec);
    auto* writer = reinterpret_cast<zib_level_cache_writer*>(1);
    EXPECT_EQ(zib_level_cache_writer_open_codec(base("d").c_str(), 1, codec, &writer),
              ZIB_INVALID_ARGUMENT);
    EXPECT_EQ(writer, nullptr);
  }
  EXPECT_EQ(zib_level_cache_writer_open_codec(base("d").c_str(), 1, ZIB_CODEC_ZIP, nullptr),
            ZIB_INVALID_ARGUMENT);
  EXPECT_FALSE(std::filesystem::exists(base("d.lock.zib")));
}

TEST_F(CApiTest, AWritersCacheThroughCDescribesItsTextures) {
  zib_writer* writer = nullptr;
  ASSERT_EQ(zib_writer_open(base("w").c_str(), &writer), ZIB_OK);
  const char archive[] = "archive";
  EXPECT_EQ(zib_writer_add_package(writer, "p", archive, sizeof archive), ZIB_OK);
  EXPECT_EQ(zib_writer_add_package(writer, "p", archive, sizeof archive), ZIB_DUPLICATE_NAME);
  EXPECT_EQ(zib_writer_add_instance(writer, "i", "p", "roughness=0.4"), ZIB_OK);
  EXPECT_EQ(zib_writer_add_image_input(writer, "g", archive, 3), ZIB_OK);
  const unsigned int sizes[] = {64, 16, 4};
  EXPECT_EQ(zib_writer_add_texture(writer, "t", 9, 4, 4, 4, sizes, 3, "i", "p"), ZIB_OK);
  std::vector<unsigned int> tooMany(65, 1);
  EXPECT_EQ(zib_writer_add_texture(writer, "u", 0, 4, 4, 4, tooMany.data(), 65, "i", "p"),
            ZIB_INVALID_ARGUMENT);
  EXPECT_EQ(zib_writer_close(writer), ZIB_OK);

  zib_reader* reader = nullptr;
  ASSERT_EQ(zib_reader_open(base("w").c_str(), &reader), ZIB_OK);
  EXPECT_EQ(zib_reader_texture_count(reader), 1u);
  EXPECT_EQ(zib_reader_level_size(reader, "t", 1), 16u);
  char buffer[16];
  EXPECT_EQ(zib_reader_get_mip_level(reader, "t", 1, buffer, 16), ZIB_FAILED);
  zib_reader_close(reader);
}

TEST_F(CApiTest, RefusesNullsAndPathsThatAreNotUtf8) {
  zib_reader* reader = reinterpret_cast<zib_reader*>(1);
  EXPECT_EQ(zib_reader_open(nullptr, &reader), ZIB_INVALID_ARGUMENT);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(zib_reader_open("x", nullptr), ZIB_INVALID_ARGUMENT);
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xE2\x82"}) {
    EXPECT_EQ(zib_reader_open(bad, &reader), ZIB_INVALID_ARGUMENT);
  }
  EXPECT_EQ(zib_reader_texture_count(nullptr), 0u);
  EXPECT_EQ(zib_reader_texture_name(nullptr, 0), nullptr);
  EXPECT_EQ(zib_reader_texture_info(nullptr, "a", nullptr), ZIB_INVALID_ARGUMENT);
  EXPECT_EQ(zib_writer_close(nullptr), ZIB_INVALID_ARGUMENT);
  EXPECT_EQ(zib_level_cache_writer_close(nullptr), ZIB_INVALID_ARGUMENT);
  EXPECT_STREQ(zib_status_text(ZIB_NO_MEMORY), "out of memory");
  EXPECT_STREQ(zib_version(), ZIB_API_VERSION_STRING);

  // A UTF-8 name outside ASCII reaches the file system as that name.
  const std::string name = base("caf\xC3\xA9 \xF0\x9F\x8C\xB2");
  zib_level_cache_writer* writer = nullptr;
  ASSERT_EQ(zib_level_cache_writer_open(name.c_str(), 1, 0, &writer), ZIB_OK);
  EXPECT_EQ(zib_level_cache_writer_close(writer), ZIB_OK);
  const std::string header = name + ".hdr.zib";
  EXPECT_TRUE(std::filesystem::exists(std::u8string(header.begin(), header.end())));
}

// Every allocation of opening, describing, fetching and writing refused in turn.
TEST_F(CApiTest, RunningOutOfMemoryIsAStatusNotAnException) {
  const auto chain = zib_test::halvingChain(4, 4, 1);
  const void* levels[] = {chain[0].data(), chain[1].data(), chain[2].data()};
  const unsigned int sizes[] = {16, 4, 1};
  const std::string path = base("c");
  const auto scenario = [&](std::vector<int>& statuses) {
    zib_level_cache_writer* writer = nullptr;
    statuses.push_back(zib_level_cache_writer_open(path.c_str(), 1, 1, &writer));
    if (writer != nullptr) {
      statuses.push_back(
          zib_level_cache_writer_add_texture(writer, "t", 0, 4, 4, 1, levels, sizes, 3));
      statuses.push_back(zib_level_cache_writer_close(writer));
    }
    zib_reader* reader = nullptr;
    statuses.push_back(zib_reader_open(path.c_str(), &reader));
    if (reader != nullptr) {
      char buffer[16];
      statuses.push_back(zib_reader_get_mip_level(reader, "t", 0, buffer, 16));
      zib_reader_close(reader);
    }
  };
  bool sawNoMemory = false;
  testing::internal::CaptureStderr();  // a refused open is reported on the console
  for (std::uint64_t k = 1;; ++k) {
    std::vector<int> statuses;
    statuses.reserve(8);
    std::uint64_t refused = 0;
    {
      zib_test::FailingNew failing(k - 1, true);
      EXPECT_NO_THROW(scenario(statuses)) << "allocation " << k;
      refused = failing.failures();
    }
    for (const int status : statuses) {
      // The file layer answers memory running out inside an open or a write as a file that
      // cannot be opened or written: a writer then says so, and a reader finds no cache.
      EXPECT_TRUE(status == ZIB_OK || status == ZIB_FAILED || status == ZIB_NO_MEMORY ||
                  status == ZIB_CANNOT_CREATE || status == ZIB_IO_ERROR || status == ZIB_NO_HEADER)
          << "status " << status << " (" << zib_status_text(status) << ")";
      if (status == ZIB_NO_MEMORY) sawNoMemory = true;
    }
    if (refused == 0 || HasFailure()) break;
  }
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(sawNoMemory);
}

}  // namespace
