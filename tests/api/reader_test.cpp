#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "format/cache_index.h"
#include "reader/reader_engine.h"
#include "support/cache_builder.h"
#include "support/reader_cache.h"
#include "support/temp_dir.h"

namespace {

static_assert(sizeof(zib_api::Reader) == sizeof(void*), "a Reader is one pointer wide");
static_assert(!std::is_copy_constructible_v<zib_api::Reader>);
static_assert(!std::is_copy_assignable_v<zib_api::Reader>);

class ReaderTest : public zib_test::TempDirTest {};

TEST_F(ReaderTest, ReaderWithoutACacheAnswersFalse) {
  zib_api::Reader reader(path("nothing").c_str());
  char buffer[4] = {};
  EXPECT_FALSE(reader.getMipMap("a", 1, 1, buffer, 1));
  EXPECT_FALSE(reader.getMipMap("", 0, 0, buffer, 0));
}

TEST_F(ReaderTest, DeliversAStoredLevelIntoHostMemory) {
  zib_test::CacheBuilder cache(path("cache"), 1, 0);
  const auto levels = zib_test::halvingChain(4, 2, 9);
  cache.addRawTexture("tex", 4, 2, levels);
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  zib_api::Reader reader(path("cache").c_str());
  std::vector<char> buffer(2, 0);
  ASSERT_TRUE(reader.getMipMap("tex", 2, 1, buffer.data(), 2));
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.end()), levels[1]);
  EXPECT_FALSE(reader.getMipMap("tex", 2, 1, nullptr, 2));
}

TEST_F(ReaderTest, CacheFromTheWriterKnowsEveryTextureButDeliversNoLevel) {
  const std::vector<std::string> names = {"oak_albedo", "oak_normal", "pine"};
  {
    zib_api::Writer writer(path("cache").c_str(), false);
    const char archive[] = "package bytes";
    ASSERT_TRUE(writer.addMorvaPackage("wood.mvpak", archive, sizeof archive));
    ASSERT_TRUE(writer.addMorvaInstance("oak", "wood.mvpak", "roughness=0.5"));
    const char image[] = "image";
    ASSERT_TRUE(writer.addMorvaImageInput("grain", zib_api::MipData(image, sizeof image)));
    for (const std::string& name : names) {
      zib_api::MipDataArray mips;
      for (unsigned int size : {64u, 16u, 4u}) {
        ASSERT_TRUE(mips.push_back(zib_api::MipData(nullptr, size)));
      }
      ASSERT_TRUE(writer.addTexture(name.c_str(), 1, 4, 4, zib_api::FormatRGBA8, mips, "oak",
                                    "wood.mvpak"));
    }
  }
  TextureCache::ReaderEngine engine(path("cache"));
  ASSERT_EQ(engine.textures().size(), names.size());
  // The data file is there: the refusals below come from the storage kind alone.
  EXPECT_NE(engine.dataFile(0), nullptr);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TextureCache::ReaderTexture found;
    ASSERT_TRUE(engine.textures().find(name, found));
    EXPECT_EQ(found.storage, TextureCache::MorvaSource);
    ASSERT_EQ(found.levelCount, 3u);
    EXPECT_EQ(found.level(0).decodedSize, 64u);
  }
  zib_api::Reader reader(path("cache").c_str());
  std::vector<char> buffer(64);
  for (const std::string& name : names) {
    for (const auto& [side, size] : {std::pair{4u, 64u}, {2u, 16u}, {1u, 4u}}) {
      EXPECT_FALSE(reader.getMipMap(name.c_str(), side, side, buffer.data(), size));
    }
  }
}

}  // namespace
