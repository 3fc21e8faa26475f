#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/allocators.h"
#include "support/cache_builder.h"
#include "support/new_countdown.h"
#include "support/reader_cache.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;

class ReaderMetadataTest : public zib_test::TempDirTest {};

std::vector<std::string> namesOf(const zib_api::Reader& reader) {
  std::vector<std::string> names;
  for (unsigned int i = 0; i < reader.textureCount(); ++i)
    names.emplace_back(reader.textureName(i));
  EXPECT_EQ(reader.textureName(reader.textureCount()), nullptr);
  return names;
}

TEST_F(ReaderMetadataTest, NoCacheHoldsNothing) {
  const zib_api::Reader reader(path("nothing").c_str());
  EXPECT_EQ(reader.textureCount(), 0u);
  EXPECT_EQ(reader.textureName(0), nullptr);
  zib_api::TextureInfo info{};
  EXPECT_FALSE(reader.getTextureInfo("a", info));
  EXPECT_EQ(reader.levelSize("a", 0), 0u);
}

TEST_F(ReaderMetadataTest, AWritersCacheDescribesEveryTextureAndDeliversNoLevel) {
  {
    zib_api::Writer writer(path("cache").c_str(), false);
    const char archive[] = "package bytes";
    ASSERT_TRUE(writer.addMorvaPackage("wood.mvpak", archive, sizeof archive));
    ASSERT_TRUE(writer.addMorvaInstance("oak", "wood.mvpak", "roughness=0.5"));
    zib_api::MipDataArray mips;
    for (unsigned int size : {400u, 100u, 25u}) mips.push_back(zib_api::MipData(nullptr, size));
    ASSERT_TRUE(writer.addTexture("pine", 9, 10, 10, zib_api::FormatR8, mips, "oak", "wood.mvpak"));
    ASSERT_TRUE(
        writer.addTexture("oak", 70000, 65537, 3, zib_api::FormatBC7, mips, "oak", "wood.mvpak"));
    zib_api::MipDataArray none;
    ASSERT_TRUE(writer.addTexture("ash", 0, 0, 0, zib_api::FormatUnknown, none, "x", "y"));
  }
  zib_api::Reader reader(path("cache").c_str());
  EXPECT_EQ(namesOf(reader), (std::vector<std::string>{"ash", "oak", "pine"}));

  zib_api::TextureInfo info{};
  ASSERT_TRUE(reader.getTextureInfo("oak", info));
  EXPECT_EQ(info.format, zib_api::FormatBC7);
  EXPECT_EQ(info.width, 1u);  // the low 16 bits, as the cache keeps them
  EXPECT_EQ(info.height, 3u);
  EXPECT_EQ(info.levelCount, 3u);
  EXPECT_EQ(info.tag, 70000u);
  ASSERT_TRUE(reader.getTextureInfo("ash", info));
  EXPECT_EQ(info.levelCount, 0u);
  EXPECT_EQ(info.tag, 0u);
  EXPECT_FALSE(reader.getTextureInfo("oa", info));

  EXPECT_EQ(reader.levelSize("pine", 0), 400u);
  EXPECT_EQ(reader.levelSize("pine", 2), 25u);
  EXPECT_EQ(reader.levelSize("pine", 3), 0u);
  EXPECT_EQ(reader.levelSize("ash", 0), 0u);
  std::vector<char> buffer(400);
  EXPECT_FALSE(reader.getMipLevel("pine", 0, buffer.data(), 400));
}

// A 40 x 40 chain halves to 40, 20, 10, 5, 2, 1: by size, requests for 2 x 2 and 1 x 1 land
// on the 10 x 10 and 5 x 5 levels; by index every level is there.
TEST_F(ReaderMetadataTest, EveryLevelOfAChainThatIsNoPowerOfTwoIsReachableByIndex) {
  zib_test::CacheBuilder cache(path("cache"), 2, 0);
  const auto levels = zib_test::halvingChain(40, 40, 3);
  ASSERT_EQ(levels.size(), 6u);
  cache.addRawTexture("raw", 40, 40, levels, 0);
  cache.addZipTexture("zip", 40, 40, levels, 1);
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  zib_api::Reader reader(path("cache").c_str());

  for (const char* name : {"raw", "zip"}) {
    SCOPED_TRACE(name);
    zib_api::TextureInfo info{};
    ASSERT_TRUE(reader.getTextureInfo(name, info));
    EXPECT_EQ(info.levelCount, 6u);
    for (unsigned int k = 0; k < levels.size(); ++k) {
      SCOPED_TRACE(k);
      const auto size = static_cast<unsigned int>(levels[k].size());
      ASSERT_EQ(reader.levelSize(name, k), size);
      std::vector<char> buffer(size + 1, 0);
      ASSERT_TRUE(reader.getMipLevel(name, k, buffer.data(), size));
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)),
                levels[k]);
      EXPECT_FALSE(reader.getMipLevel(name, k, buffer.data(), size + 1));
      EXPECT_FALSE(reader.getMipLevel(name, k, buffer.data(), size - 1));
      EXPECT_FALSE(reader.getMipLevel(name, k, nullptr, size));
    }
    char byte = 0;
    EXPECT_FALSE(reader.getMipLevel(name, 6, &byte, 1));
    EXPECT_FALSE(reader.getMipLevel("absent", 0, &byte, 1));
    // By size the two smallest levels are out of reach.
    std::vector<char> level2(levels[2].size());
    EXPECT_TRUE(reader.getMipMap(name, 2, 2, level2.data(), static_cast<unsigned>(level2.size())));
  }
}

TEST_F(ReaderMetadataTest, NamesComeInByteOrderFromManyThreadsAtOnce) {
  zib_test::CacheBuilder cache(path("cache"), 1, 0);
  std::vector<std::string> names = {"", "a", "ab", "B", "b", "z\xE9", "z\x7A", "\x01"};
  for (std::uint32_t i = 0; i < 150; ++i) names.push_back(zib_test::numbered("t", i));
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    cache.addRawTexture(names[i], 2, 1,
                        {zib_test::patternBytes(2, i), zib_test::patternBytes(1, i)});
  }
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  // std::string orders its bytes as unsigned values, as a cache does.
  std::sort(names.begin(), names.end());
  const zib_api::Reader reader(path("cache").c_str());
  ASSERT_EQ(namesOf(reader), names);

  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t = static_cast<std::size_t>(t)] {
      for (int round = 0; round < 20; ++round) {
        for (unsigned int i = 0; i < reader.textureCount(); ++i) {
          const char* name = reader.textureName(i);
          zib_api::TextureInfo info{};
          if (name == nullptr || names[i] != name || !reader.getTextureInfo(name, info) ||
              info.width != 2 || info.levelCount != 2 || reader.levelSize(name, 1) != 1) {
            ++wrong[t];
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

// The answers come from the index in memory: no allocation, of either kind, for any of them.
TEST_F(ReaderMetadataTest, AnsweringAllocatesNothing) {
  zib_test::CacheBuilder cache(path("cache"), 1, 0);
  for (std::uint32_t i = 0; i < 40; ++i) {
    cache.addRawTexture(zib_test::numbered("t", i), 4, 4, zib_test::halvingChain(4, 4, i));
  }
  ASSERT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  const zib_api::Reader reader(path("cache").c_str());
  zib_test::CountingAllocator counting;
  zib_test::ScopedAllocator scoped(counting);
  unsigned int answered = 0;
  {
    zib_test::FailingNew refusing(0, false);  // every operator new from here on throws
    for (unsigned int i = 0; i <= reader.textureCount(); ++i) {
      const char* name = reader.textureName(i);
      zib_api::TextureInfo info{};
      if (name != nullptr && reader.getTextureInfo(name, info) && reader.levelSize(name, 2) == 1 &&
          reader.levelSize(name, info.levelCount) == 0) {
        ++answered;
      }
    }
    EXPECT_EQ(refusing.failures(), 0u);
  }
  EXPECT_EQ(answered, 40u);
  EXPECT_EQ(counting.allocations(), 0u);
}

}  // namespace
