#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/png_fixtures.h"
#include "tools/tool_fixtures.h"
#include "zib/images/png_io.h"

namespace zib_test {
namespace {

using ::testing::HasSubstr;
using zib_tool::ColourSpace;
using Bytes = std::vector<std::uint8_t>;

// RGB samples as RGBA with opaque alpha.
Bytes withAlpha(const Bytes& rgb) {
  Bytes rgba;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  }
  return rgba;
}

TEST(PngInputTest, KeepsSamplesAsStoredAndTakesTheColourSpaceFromTheChunks) {
  const Bytes rgb = seededBytes(16 * 16 * 3, 7);
  const PngChunk srgb{"sRGB", {0}};
  const struct {
    const char* label;
    std::vector<PngChunk> chunks;
    ColourSpace colour;
  } cases[] = {
      {"no colour chunk", {}, ColourSpace::Srgb},
      {"sRGB chunk", {srgb}, ColourSpace::Srgb},
      {"gAMA 1/2.2", {gammaChunk(45455)}, ColourSpace::Srgb},
      {"gAMA 1.0", {gammaChunk(100000)}, ColourSpace::Linear},
      {"linear ICC profile", {iccChunk("Linear Rec709")}, ColourSpace::Linear},
      {"sRGB ICC profile", {iccChunk("sRGB IEC61966-2.1")}, ColourSpace::Srgb},
      {"an ICC profile before gAMA", {iccChunk("sRGB"), gammaChunk(100000)}, ColourSpace::Srgb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    zib_tool::DecodedPng decoded;
    std::string problem;
    ASSERT_TRUE(
        zib_tool::decodePng(pngFile(16, 16, 8, 2, rgb, c.chunks), {}, false, decoded, problem))
        << problem;
    EXPECT_EQ(decoded.colour, c.colour);
    EXPECT_EQ(decoded.image.pixels, withAlpha(rgb));  // no gamma applied, whatever the chunk
  }
}

TEST(PngInputTest, SixteenBitSamplesRoundToNearestOrAreKeptExactly) {
  const std::vector<std::uint32_t> values = {0, 128, 129, 257, 32767, 32896, 65407, 65535};
  Bytes rows;  // one grey row, big-endian samples
  for (std::uint32_t v : values) rows.insert(rows.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
  const Bytes file = pngFile(static_cast<std::uint32_t>(values.size()), 1, 16, 0, rows);

  zib_tool::DecodedPng decoded;
  std::string problem;
  ASSERT_TRUE(zib_tool::decodePng(file, {}, false, decoded, problem)) << problem;
  ASSERT_EQ(decoded.image.pixels.size(), values.size() * 4);
  EXPECT_EQ(decoded.image.sampleBytes, 1u);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto nearest = static_cast<std::uint8_t>(std::lround(values[i] * 255.0 / 65535.0));
    EXPECT_EQ(decoded.image.pixels[4 * i], nearest) << values[i];
    EXPECT_EQ(decoded.image.pixels[4 * i + 3], 255);
  }

  ASSERT_TRUE(zib_tool::decodePng(file, {}, true, decoded, problem)) << problem;
  EXPECT_EQ(decoded.image.sampleBytes, 2u);
  ASSERT_EQ(decoded.image.pixels.size(), values.size() * 8);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint32_t kept =
        decoded.image.pixels[8 * i] | std::uint32_t{decoded.image.pixels[8 * i + 1]} << 8;
    EXPECT_EQ(kept, values[i]);  // little-endian, as the cache's 16-bit formats store it
  }
}

TEST(PngInputTest, RefusesClaimsTheFileCannotHoldBeforeDecoding) {
  const Bytes good = pngFile(4, 4, 8, 6, seededBytes(64, 2));
  // 32768 x 32767 pixels claimed by a file of a few dozen bytes.
  Bytes bomb = pngFile(32768, 32767, 8, 6, Bytes{});
  Bytes badCrc = good;
  badCrc[good.size() - 20] ^= 0x40;  // inside IDAT
  Bytes cutChunk(good.begin(), good.begin() + 50);
  Bytes noImageData = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const auto& chunk :
       {PngChunk{"IHDR", Bytes{0, 0, 0, 4, 0, 0, 0, 4, 8, 6, 0, 0, 0}}, PngChunk{"IEND", {}}}) {
    const Bytes bytes = pngChunkBytes(chunk);
    noImageData.insert(noImageData.end(), bytes.begin(), bytes.end());
  }
  Bytes late = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const Bytes text = pngChunkBytes({"tEXt", Bytes{'a', 0, 'b'}});
  late.insert(late.end(), text.begin(), text.end());
  late.insert(late.end(), good.begin() + 8, good.end());
  const Bytes badDepth = pngFile(4, 4, 3, 6, seededBytes(64, 2));
  Bytes hugeLength = good;
  hugeLength[33] = 0xFF;  // the first length after IHDR: past the end of the file

  zib_tool::PngLimits small;
  small.maxPixels = 15;
  zib_tool::PngLimits large;
  large.maxPixels = std::uint64_t{1} << 32;
  const struct {
    const char* label;
    Bytes file;
    zib_tool::PngLimits limits;
    const char* reason;
  } cases[] = {
      {"bomb", bomb, large, "claims 32768 x 32767 pixels but holds only"},
      {"over --max-pixels", good, small, "4 x 4 pixels, more than --max-pixels 15"},
      {"CRC error", badCrc, {}, "CRC error in its 'IDAT' chunk"},
      {"cut inside a chunk", cutChunk, {}, "the file ends inside its"},
      {"no image data", noImageData, {}, "no image data"},
      {"IHDR not first", late, {}, "IHDR is not its first chunk"},
      {"bad bit depth", badDepth, {}, "IHDR names no valid image layout"},
      {"chunk length past the end", hugeLength, {}, "the file ends inside its"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    zib_tool::DecodedPng decoded;
    std::string problem;
    EXPECT_FALSE(zib_tool::decodePng(c.file, c.limits, false, decoded, problem));
    EXPECT_THAT(problem, HasSubstr(c.reason));
    EXPECT_TRUE(decoded.image.pixels.empty());
  }
}

}  // namespace
}  // namespace zib_test
