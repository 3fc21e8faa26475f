#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/tool_fixtures.h"
#include "zib/dds_reader.h"
#include "zib/mip_chain.h"
#include "zib/png_io.h"

namespace zib_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

std::vector<std::size_t> levelSizes(const zib_tool::TextureImage& texture) {
  std::vector<std::size_t> sizes;
  for (const auto& level : texture.levels) sizes.push_back(level.size());
  return sizes;
}

DdsLayout fourCC(const char* code, std::uint32_t side, std::uint32_t levels) {
  DdsLayout layout;
  layout.width = layout.height = side;
  layout.mipMapCount = levels;
  layout.fourCC = code;
  return layout;
}

DdsLayout masked(std::uint32_t flags, std::uint32_t bits, std::uint32_t r, std::uint32_t g,
                 std::uint32_t b, std::uint32_t a) {
  DdsLayout layout;
  layout.pixelFlags = flags;
  layout.fourCC = "";
  layout.bits = bits;
  const std::uint32_t masks[4] = {r, g, b, a};
  std::copy(masks, masks + 4, layout.masks);
  return layout;
}

DdsLayout dx10(std::uint32_t dxgi, std::uint32_t side, std::uint32_t levels) {
  DdsLayout layout = fourCC("DX10", side, levels);
  layout.dx10 = true;
  layout.dxgiFormat = dxgi;
  return layout;
}

TEST(DdsReaderTest, MapsPixelFormatsAndSizesLevelsAsStored) {
  constexpr std::uint32_t kRgb = 0x40, kAlphaPixels = 0x1, kLuminance = 0x20000;
  const struct {
    const char* label;
    DdsLayout layout;
    zib_api::TextureFormat format;
    std::vector<std::size_t> levels;
  } cases[] = {
      // Block formats keep at least one 4 x 4 block per level.
      {"DXT1", fourCC("DXT1", 8, 4), zib_api::FormatBC1, {32, 8, 8, 8}},
      {"DXT5", fourCC("DXT5", 8, 2), zib_api::FormatBC3, {64, 16}},
      {"ATI2", fourCC("ATI2", 4, 1), zib_api::FormatBC5, {16}},
      {"A16B16G16R16F", fourCC("\x71\0\0\0", 2, 2), zib_api::FormatRGBA16F, {32, 8}},
      {"RGBA masks",
       masked(kRgb | kAlphaPixels, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000),
       zib_api::FormatRGBA8,
       {64}},
      {"BGRA masks",
       masked(kRgb | kAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
       zib_api::FormatBGRA8,
       {64}},
      {"RGB 24 bits", masked(kRgb, 24, 0xFF, 0xFF00, 0xFF0000, 0), zib_api::FormatRGB8, {48}},
      {"luminance 8", masked(kLuminance, 8, 0xFF, 0, 0, 0), zib_api::FormatR8, {16}},
      {"DX10 R8", dx10(61, 4, 3), zib_api::FormatR8, {16, 4, 1}},
      {"DX10 BC7 sRGB", dx10(99, 4, 1), zib_api::FormatBC7, {16}},
      {"DX10 RGBA32F", dx10(2, 1, 1), zib_api::FormatRGBA32F, {16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::size_t total = 0;
    for (std::size_t size : c.levels) total += size;
    const Bytes data = seededBytes(total, 7);
    zib_tool::TextureImage texture;
    std::string problem;
    ASSERT_TRUE(zib_tool::decodeDds(ddsFile(c.layout, data), texture, problem)) << problem;
    EXPECT_EQ(texture.format, c.format);
    EXPECT_THAT(levelSizes(texture), ElementsAreArray(c.levels));
    EXPECT_EQ(texture.levels.back().back(), data.back());  // the last level ends the file
  }
}

TEST(DdsReaderTest, RefusesWhatTheCacheCannotHoldWithAReason) {
  DdsLayout cube = fourCC("DXT1", 4, 1);
  cube.caps2 = 0x200 | 0xFC00;
  DdsLayout volume = fourCC("DXT1", 4, 1);
  volume.caps2 = 0x200000;
  DdsLayout array = dx10(71, 4, 1);
  array.dx10ArraySize = 6;
  DdsLayout wide = fourCC("DXT1", 4, 1);
  wide.width = 70000;
  DdsLayout empty = fourCC("DXT1", 4, 1);
  empty.height = 0;
  const Bytes block(8);
  const Bytes whole = ddsFile(fourCC("DXT1", 4, 1), block);
  const struct {
    const char* label;
    Bytes file;
    const char* reason;
  } cases[] = {
      {"no signature", Bytes{'P', 'N', 'G', ' ', 0, 0}, "not a DDS file"},
      {"header cut", Bytes(whole.begin(), whole.begin() + 60), "header is cut short"},
      {"unknown code", ddsFile(fourCC("ABCD", 4, 1), block), "four-character code 'ABCD'"},
      {"padding byte", ddsFile(masked(0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0), Bytes(64)),
       "32 bits, masks 0x00FF0000"},
      {"unknown DXGI", ddsFile(dx10(27, 4, 1), Bytes(64)), "DXGI format 27"},
      {"cube map", ddsFile(cube, block), "cube maps"},
      {"volume", ddsFile(volume, block), "volume textures"},
      {"array", ddsFile(array, block), "texture arrays"},
      {"level cut", ddsFile(fourCC("DXT1", 8, 2), Bytes(32 + 4)), "inside mip level 1"},
      {"too many levels", ddsFile(fourCC("DXT1", 4, 4), Bytes(64)), "4 mip levels"},
      {"too wide", ddsFile(wide, block), "65535"},
      {"no height", ddsFile(empty, block), "a side of 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    zib_tool::TextureImage texture;
    std::string problem;
    EXPECT_FALSE(zib_tool::decodeDds(c.file, texture, problem));
    EXPECT_THAT(problem, HasSubstr(c.reason));
  }
}

TEST(PngIoTest, DecodesToRgbaWhateverTheLayoutWritten) {
  zib_tool::PixelImage gray{3, 2, {0, 50, 100, 150, 200, 250}};
  Bytes file;
  std::string problem;
  ASSERT_TRUE(zib_tool::encodePng(gray, zib_tool::PngLayout::Gray, file, problem)) << problem;
  zib_tool::PixelImage rgba;
  ASSERT_TRUE(zib_tool::decodePng(file, 0xFFFF, rgba, problem)) << problem;
  EXPECT_EQ(rgba.width, 3u);
  EXPECT_EQ(rgba.height, 2u);
  ASSERT_EQ(rgba.pixels.size(), 24u);
  EXPECT_THAT(Bytes(rgba.pixels.begin() + 4, rgba.pixels.begin() + 8),
              ElementsAre(50, 50, 50, 255));

  zib_tool::PixelImage colour{2, 2, seededBytes(16, 3)};
  ASSERT_TRUE(zib_tool::encodePng(colour, zib_tool::PngLayout::Rgba, file, problem));
  ASSERT_TRUE(zib_tool::decodePng(file, 0xFFFF, rgba, problem)) << problem;
  EXPECT_EQ(rgba.pixels, colour.pixels);

  // BGRA pixels come out of a PNG in RGBA order.
  zib_tool::PixelImage bgra{1, 1, {1, 2, 3, 4}};
  ASSERT_TRUE(zib_tool::encodePng(bgra, zib_tool::PngLayout::Bgra, file, problem));
  ASSERT_TRUE(zib_tool::decodePng(file, 0xFFFF, rgba, problem)) << problem;
  EXPECT_THAT(rgba.pixels, ElementsAre(3, 2, 1, 4));
}

TEST(PngIoTest, RefusesDamagedAndOversizedFiles) {
  zib_tool::PixelImage image{64, 64, seededBytes(64 * 64 * 4, 5)};
  Bytes file;
  std::string problem;
  ASSERT_TRUE(zib_tool::encodePng(image, zib_tool::PngLayout::Rgba, file, problem));
  Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2));
  Bytes corrupt = file;
  corrupt[file.size() / 2] ^= 0xFF;  // inside the image data: a CRC error
  const struct {
    const char* label;
    Bytes file;
    std::uint32_t maxDimension;
    const char* reason;
  } cases[] = {
      {"not a PNG", Bytes{'D', 'D', 'S', ' '}, 0xFFFF, "not a PNG file"},
      {"cut in half", cut, 0xFFFF, "malformed PNG"},
      {"damaged data", corrupt, 0xFFFF, "malformed PNG"},
      {"too large", file, 32, "the largest side a texture can have is 32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    zib_tool::PixelImage decoded;
    EXPECT_FALSE(zib_tool::decodePng(c.file, c.maxDimension, decoded, problem));
    EXPECT_THAT(problem, HasSubstr(c.reason));
  }
}

TEST(MipChainTest, BoxFiltersDownToOnePixelCoveringEverySourcePixel) {
  // 4 x 2, one channel: two levels of halving, then 1 x 1.
  auto levels = zib_tool::buildMipChain({4, 2, {0, 10, 20, 30, 40, 50, 60, 70}}, 1);
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_THAT(levels[1], ElementsAre(25, 45));  // (0+10+40+50)/4, (20+30+60+70)/4
  EXPECT_THAT(levels[2], ElementsAre(35));

  // An odd side folds its last column into the last pixel rather than dropping it.
  levels = zib_tool::buildMipChain({3, 1, {0, 0, 90}}, 1);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_THAT(levels[1], ElementsAre(30));

  // Channels are filtered apart; sizes follow the halving chain.
  levels = zib_tool::buildMipChain({5, 3, Bytes(5 * 3 * 4, 200)}, 4);
  std::vector<std::size_t> sizes;
  for (const auto& level : levels) sizes.push_back(level.size());
  EXPECT_THAT(sizes, ElementsAre(60, 8, 4));
  EXPECT_THAT(levels[2], ElementsAre(200, 200, 200, 200));
}

}  // namespace
}  // namespace zib_test
