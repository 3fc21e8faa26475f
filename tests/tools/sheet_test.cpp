#include "zib/commands/sheet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cache_builder.h"
#include "support/temp_dir.h"
#include "tools/tool_fixtures.h"
#include "zib/images/bitmap_font.h"
#include "zib/images/png_io.h"

namespace zib_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(SheetPartsTest, FitsPicturesIntoTheirCellKeepingTheirShape) {
  zib_tool::PixelImage wide{4, 2, {}};
  for (int i = 0; i < 8; ++i)
    wide.pixels.insert(wide.pixels.end(), {std::uint8_t(i * 10), 0, 0, 255});
  const zib_tool::PixelImage half = zib_tool::fitInto(wide, 2);
  EXPECT_EQ(half.width, 2u);
  EXPECT_EQ(half.height, 1u);
  // Each cell averages a 2 x 2 box: (0 + 10 + 40 + 50) / 4 and (20 + 30 + 60 + 70) / 4.
  EXPECT_EQ(half.pixels, Bytes({25, 0, 0, 255, 45, 0, 0, 255}));

  const zib_tool::PixelImage dot{1, 1, {9, 8, 7, 6}};
  const zib_tool::PixelImage grown = zib_tool::fitInto(dot, 3);
  EXPECT_EQ(grown.width, 3u);
  EXPECT_EQ(grown.pixels, Bytes({9, 8, 7, 6, 9, 8, 7, 6, 9, 8, 7, 6, 9, 8, 7, 6, 9, 8,
                                 7, 6, 9, 8, 7, 6, 9, 8, 7, 6, 9, 8, 7, 6, 9, 8, 7, 6}));
}

TEST(SheetPartsTest, LabelsKeepTheEndsOfLongNamesAndShowOtherCharactersAsQuestionMarks) {
  EXPECT_EQ(zib_tool::labelText("wood/oak.dds", 20), "wood/oak.dds");
  EXPECT_EQ(zib_tool::labelText("textures/forest/mixedforest1c.dds", 16), "texture..t1c.dds");
  EXPECT_EQ(zib_tool::labelText("caf\xc3\xa9\\x01", 20), "caf?\\x01");
  // Every printable character has a glyph of its own; others share the hollow box.
  EXPECT_NE(zib_tool::BitmapFont::glyph('a'), zib_tool::BitmapFont::glyph('b'));
  EXPECT_EQ(zib_tool::BitmapFont::glyph('\x7f'), zib_tool::BitmapFont::glyph('\x01'));
}

using SheetTest = TempDirTest;

TEST_F(SheetTest, DrawsEveryTextureInAGridAndSaysWhyACellIsEmpty) {
  CacheBuilder cache(path("c"));
  Bytes red;
  for (int i = 0; i < 16; ++i) red.insert(red.end(), {255, 0, 0, 255});
  cache.addTexture("a-red", 4, 4, {red, Bytes(16, 0)});
  cache.addTexture("b-bc7", 4, 4, {Bytes(16, 0)}).format = zib_api::FormatBC7;
  auto& described = cache.addTexture("c-described", 4, 4, {});
  described.storage = TextureCache::MorvaSource;
  described.mipLevels.push_back(TextureCache::BlobEntry{0, 0, 64, 64});
  cache.addTexture("d-cut", 4, 4, {Bytes(64, 1)}).mipLevels[0].offset = 4000;
  ASSERT_TRUE(cache.write());

  const ZibRun run = runZib({"sheet", file("c"), "-o", file("s.png"), "--cell", "32"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(linesOf(run.err),
              ElementsAre(HasSubstr("texture 'd-cut' level 0: level 0 cannot be read")));
  zib_tool::PixelImage image;
  std::string problem;
  ASSERT_TRUE(zib_tool::decodePng(readFileBytes(file("s.png")), 4096, image, problem)) << problem;
  // Two by two cells of 32 + 2 x 4 pixels, and two lines of text under each picture.
  EXPECT_EQ(image.width, 80u);
  EXPECT_EQ(image.height, 2u * (40 + 18));
  // The middle of the first cell's picture is the texture's red.
  const std::uint8_t* middle = &image.pixels[(std::size_t{4 + 16} * image.width + 4 + 16) * 4];
  EXPECT_EQ(Bytes(middle, middle + 4), Bytes({255, 0, 0, 255}));

  EXPECT_EQ(runZib({"sheet", file("c"), "-o", file("l1.png"), "--level", "1", "-q"}).err, "");
  const ZibRun large =
      runZib({"sheet", file("c"), "-o", file("x.png"), "--cell", "1024", "--columns", "20"});
  EXPECT_EQ(large.status, 2);
  EXPECT_THAT(large.err, HasSubstr("use a smaller --cell"));
  EXPECT_FALSE(std::filesystem::exists(file("x.png")));
}

}  // namespace
}  // namespace zib_test
