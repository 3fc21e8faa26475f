#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#if defined(ZIB_TOOL_HAS_SQUISH)
#include <squish.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "format/header.h"
#include "storage/whole_file.h"
#include "support/temp_dir.h"
#include "tools/png_fixtures.h"
#include "tools/tool_fixtures.h"
#include "zib/images/block_encoder.h"
#include "zib/images/channel_block.h"
#include "zib/images/level_image.h"
#include "zib/images/texture_format.h"

namespace zib_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

// A smooth picture with a little grain, as real textures are: RGB gradients and an alpha ramp.
Bytes gradient(std::uint32_t width, std::uint32_t height) {
  Bytes rgba;
  const Bytes grain = seededBytes(std::size_t{width} * height, 7);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const int noise = grain[y * width + x] % 5 - 2;
      rgba.push_back(static_cast<std::uint8_t>(std::clamp(int(x * 255 / width) + noise, 0, 255)));
      rgba.push_back(static_cast<std::uint8_t>(y * 255 / height));
      rgba.push_back(static_cast<std::uint8_t>((x + y) * 127 / (width + height) + 64));
      rgba.push_back(static_cast<std::uint8_t>(std::clamp(int(y * 255 / height) - noise, 0, 255)));
    }
  }
  return rgba;
}

TEST(ChannelBlockTest, PaletteIsTheFormatsSeventhsOrFifths) {
  int palette[8];
  const auto steps = [&palette] {
    std::vector<double> values;
    for (const int v : palette) values.push_back(v / double(zib_tool::kChannelPaletteScale));
    return values;
  };
  zib_tool::channelPalette(200, 60, palette);  // steps of 20 between
  EXPECT_THAT(steps(), ElementsAre(200, 60, 180, 160, 140, 120, 100, 80));
  zib_tool::channelPalette(50, 100, palette);  // steps of 10, then the two fixed values
  EXPECT_THAT(steps(), ElementsAre(50, 100, 60, 70, 80, 90, 0, 255));
  zib_tool::channelPalette(100, 0, palette);  // sevenths of 100, exact
  EXPECT_DOUBLE_EQ(steps()[2], 600 / 7.0);
  // A block whose every index is the interpolated 2 (one seventh of the way): the error is
  // what the palette and the values give by hand.
  const std::uint8_t block[8] = {200, 60, 0x92, 0x24, 0x49, 0x92, 0x24, 0x49};
  std::uint8_t values[16];
  std::fill(values, values + 16, 183);
  const std::uint64_t square = zib_tool::kChannelPaletteScale * zib_tool::kChannelPaletteScale;
  EXPECT_EQ(zib_tool::channelBlockError(block, values, 0xFFFF), 16u * 9u * square);
  EXPECT_EQ(zib_tool::channelBlockError(block, values, 0x0003), 2u * 9u * square);
}

// The least error any endpoints of the seven-step mode give: every pair tried.
std::uint64_t bestSevenStepError(const std::uint8_t values[16]) {
  std::uint64_t best = UINT64_MAX;
  for (int e0 = 1; e0 < 256; ++e0) {
    for (int e1 = 0; e1 < e0; ++e1) {
      int palette[8];
      zib_tool::channelPalette(e0, e1, palette);
      std::uint64_t error = 0;
      for (int p = 0; p < 16 && error < best; ++p) {
        int least = 1 << 30;
        for (const int v : palette) {
          const int d = v - values[p] * zib_tool::kChannelPaletteScale;
          least = std::min(least, d * d);
        }
        error += static_cast<std::uint64_t>(least);
      }
      best = std::min(best, error);
    }
  }
  return best;
}

// A block of two clusters and a few values between: its smallest and largest values are
// far from the best endpoints.
void clusteredBlock(std::uint32_t seed, std::uint8_t values[16]) {
  const Bytes noise = seededBytes(16, seed);
  const int low = 40 + noise[0] % 60, high = low + 60 + noise[1] % 80;
  for (int p = 0; p < 16; ++p) {
    const int centre = p < 7 ? low : p < 14 ? high : (low + high) / 2;
    values[p] =
        static_cast<std::uint8_t>(std::clamp(centre + noise[std::size_t(p)] % 9 - 4, 0, 255));
  }
}

TEST(ChannelBlockTest, RefiningNeverLosesAndComesCloseToTheBestEndpoints) {
  std::uint64_t start = 0, refined = 0, best = 0;
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::uint8_t values[16];
    clusteredBlock(seed, values);
    // Endpoints at the smallest and largest values, each index the nearest.
    const auto [low, high] = std::minmax_element(values, values + 16);
    std::uint8_t block[8] = {*high, *low};
    int palette[8];
    zib_tool::channelPalette(*high, *low, palette);
    std::uint64_t bits = 0;
    for (int p = 0; p < 16; ++p) {
      const int scaled = values[p] * zib_tool::kChannelPaletteScale;
      const auto nearest = std::min_element(palette, palette + 8, [&](int a, int b) {
        return std::abs(a - scaled) < std::abs(b - scaled);
      });
      bits |= static_cast<std::uint64_t>(nearest - palette) << (3 * p);
    }
    for (int b = 0; b < 6; ++b) block[2 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    const std::uint64_t before = zib_tool::channelBlockError(block, values, 0xFFFF);
    zib_tool::refineChannelBlock(values, 0xFFFF, block);
    const std::uint64_t after = zib_tool::channelBlockError(block, values, 0xFFFF);
    EXPECT_LE(after, before);
    start += before;
    refined += after;
    best += bestSevenStepError(values);
  }
  // Most of the way from the plain fit to the best one.
  EXPECT_LT(refined - best, (start - best) / 3) << start << " " << refined << " " << best;
}

TEST(ChannelBlockTest, EveryRefinedIndexIsTheNearestEntryOfItsPalette) {
  // Blocks of both modes: seeded values, some holding 0 and 255, which favour five steps.
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    Bytes values = seededBytes(16, seed);
    if (seed % 3 == 0) {
      values[0] = 0;
      values[1] = 255;
    }
    if (seed % 4 == 0) {
      for (auto& v : values) v = static_cast<std::uint8_t>(100 + v % 20);
    }
    std::uint8_t block[8] = {values[0], values[1]};
    zib_tool::refineChannelBlock(values.data(), 0xFFFF, block);
    int palette[8];
    zib_tool::channelPalette(block[0], block[1], palette);
    std::uint64_t bits = 0;
    for (int b = 7; b >= 2; --b) bits = bits << 8 | block[b];
    for (int p = 0; p < 16; ++p) {
      const int scaled = values[static_cast<std::size_t>(p)] * zib_tool::kChannelPaletteScale;
      int least = 1 << 30;
      for (const int v : palette) least = std::min(least, (v - scaled) * (v - scaled));
      const int chosen = palette[bits >> (3 * p) & 7] - scaled;
      EXPECT_EQ(chosen * chosen, least) << "pixel " << p;
    }
  }
}

TEST(BlockEncoderTest, TheTableNamesEachFormatWithItsSrgbVariant) {
  const zib_tool::OutputFormat* bc1 = zib_tool::findOutputFormat("bc1");
  ASSERT_NE(bc1, nullptr);
  EXPECT_EQ(bc1->linear, zib_api::FormatBC1);
  EXPECT_EQ(bc1->srgb, zib_api::FormatBC1Srgb);
  EXPECT_EQ(zib_tool::findOutputFormat("bc3")->srgb, zib_api::FormatBC3Srgb);
  // BC4 and BC5 have no sRGB variant.
  EXPECT_EQ(zib_tool::findOutputFormat("bc4")->srgb, zib_api::FormatBC4);
  EXPECT_EQ(zib_tool::findOutputFormat("bc5")->srgb, zib_api::FormatBC5);
  EXPECT_EQ(zib_tool::findOutputFormat("bc7"), nullptr);
  EXPECT_EQ(zib_tool::findOutputFormat("BC1"), nullptr);
}

#if defined(ZIB_TOOL_HAS_SQUISH)
// A BC1 block decoded as the format defines it: two RGB 5:6:5 endpoints, each widened by
// repeating its top bits; four colours when the first is the larger (the two between at
// thirds), else three and transparent black.
void decodeBc1(const std::uint8_t* block, std::uint8_t rgba[64]) {
  const auto widen = [](unsigned c) {
    return std::array<int, 3>{static_cast<int>((c >> 11 << 3) | (c >> 13)),
                              static_cast<int>(((c >> 5 & 63) << 2) | (c >> 9 & 3)),
                              static_cast<int>(((c & 31) << 3) | (c >> 2 & 7))};
  };
  const unsigned c0 = block[0] | unsigned{block[1]} << 8;
  const unsigned c1 = block[2] | unsigned{block[3]} << 8;
  const std::array<int, 3> a = widen(c0), b = widen(c1);
  int colours[4][4];
  for (std::size_t k = 0; k < 3; ++k) {
    colours[0][k] = a[k];
    colours[1][k] = b[k];
    if (c0 > c1) {
      colours[2][k] = static_cast<int>(std::lround((2 * a[k] + b[k]) / 3.0));
      colours[3][k] = static_cast<int>(std::lround((a[k] + 2 * b[k]) / 3.0));
    } else {
      colours[2][k] = static_cast<int>(std::lround((a[k] + b[k]) / 2.0));
      colours[3][k] = 0;
    }
  }
  for (int i = 0; i < 4; ++i) colours[i][3] = 255;
  if (c0 <= c1) colours[3][3] = 0;
  for (int p = 0; p < 16; ++p) {
    const int index = block[4 + p / 4] >> (2 * (p % 4)) & 3;
    for (int k = 0; k < 4; ++k) rgba[p * 4 + k] = static_cast<std::uint8_t>(colours[index][k]);
  }
}

// A BC4-layout block as the format defines it: eight values from the endpoints, in sevenths
// (or in fifths, then 0 and 255), unrounded, and each pixel's 3-bit index into them.
struct ChannelBlockValues {
  double palette[8];
  std::uint64_t indices;

  double value(std::size_t pixel) const { return palette[indices >> (3 * pixel) & 7]; }
};

ChannelBlockValues channelBlockValues(const std::uint8_t* block) {
  const int e0 = block[0], e1 = block[1];
  ChannelBlockValues values{{double(e0), double(e1)}, 0};
  for (int i = 1; i < 7; ++i) {
    values.palette[i + 1] = e0 > e1  ? ((7 - i) * e0 + i * e1) / 7.0
                            : i < 5  ? ((5 - i) * e0 + i * e1) / 5.0
                            : i == 5 ? 0.0
                                     : 255.0;
  }
  for (int b = 7; b >= 2; --b) values.indices = values.indices << 8 | block[b];
  return values;
}

// A BC4-layout block decoded, each value rounded to nearest.
void decodeChannel(const std::uint8_t* block, std::uint8_t values[16]) {
  const ChannelBlockValues decoded = channelBlockValues(block);
  for (std::size_t p = 0; p < 16; ++p)
    values[p] = static_cast<std::uint8_t>(std::lround(decoded.value(p)));
}

// A level's pixels decoded block by block with `decode`, into an RGBA image of width x height.
Bytes decodeLevel(const Bytes& blocks, std::uint32_t width, std::uint32_t height,
                  std::uint32_t blockBytes,
                  const std::function<void(const std::uint8_t*, std::uint8_t[64])>& decode) {
  Bytes rgba(std::size_t{width} * height * 4);
  const std::uint32_t across = (width + 3) / 4;
  std::uint8_t pixels[64];
  for (std::uint32_t by = 0; by < (height + 3) / 4; ++by) {
    for (std::uint32_t bx = 0; bx < across; ++bx) {
      decode(blocks.data() + (std::size_t{by} * across + bx) * blockBytes, pixels);
      for (std::uint32_t p = 0; p < 16; ++p) {
        const std::uint32_t x = bx * 4 + p % 4, y = by * 4 + p / 4;
        if (x >= width || y >= height) continue;
        std::copy(pixels + p * 4, pixels + p * 4 + 4,
                  rgba.begin() + static_cast<std::ptrdiff_t>((y * width + x) * 4));
      }
    }
  }
  return rgba;
}

// Each channel's PSNR of `decoded` against `source`, both RGBA.
std::vector<double> psnr(const Bytes& source, const Bytes& decoded) {
  std::vector<double> squared(4, 0.0);
  for (std::size_t i = 0; i < source.size(); ++i) {
    const double d = double(source[i]) - double(decoded[i]);
    squared[i % 4] += d * d;
  }
  std::vector<double> db;
  for (const double s : squared) {
    db.push_back(s == 0 ? INFINITY
                        : 10 * std::log10(255.0 * 255.0 * double(source.size() / 4) / s));
  }
  return db;
}

Bytes encode(const char* format, const Bytes& rgba, std::uint32_t width, std::uint32_t height,
             unsigned threads = 1) {
  const zib_tool::OutputFormat& output = *zib_tool::findOutputFormat(format);
  return output.encoder->encode(rgba.data(), width, height, output.linear, threads);
}

void decodeBc3(const std::uint8_t* block, std::uint8_t rgba[64]) {
  std::uint8_t alpha[16];
  decodeChannel(block, alpha);
  decodeBc1(block + 8, rgba);
  for (int p = 0; p < 16; ++p) rgba[p * 4 + 3] = alpha[p];
}
void decodeBc5(const std::uint8_t* block, std::uint8_t rgba[64]) {
  std::uint8_t red[16], green[16];
  decodeChannel(block, red);
  decodeChannel(block + 8, green);
  for (int p = 0; p < 16; ++p) {
    rgba[p * 4] = red[p];
    rgba[p * 4 + 1] = green[p];
    rgba[p * 4 + 2] = 0;
    rgba[p * 4 + 3] = 255;
  }
}

TEST(BlockEncoderTest, SolidColoursAnEndpointCanHoldComeBackExactlyOverPartBlocks) {
  // 5 x 3: two blocks across, one down, each partly outside the image.
  for (const Bytes& colour :
       {Bytes{255, 0, 0, 255}, Bytes{8, 4, 8, 255}, Bytes{132, 130, 66, 255}}) {
    SCOPED_TRACE(int{colour[0]});
    Bytes rgba;
    for (int p = 0; p < 15; ++p) rgba.insert(rgba.end(), colour.begin(), colour.end());
    const Bytes bc1 = encode("bc1", rgba, 5, 3);
    ASSERT_EQ(bc1.size(), 16u);
    EXPECT_EQ(decodeLevel(bc1, 5, 3, 8, decodeBc1), rgba);
    EXPECT_EQ(decodeLevel(encode("bc3", rgba, 5, 3), 5, 3, 16, decodeBc3), rgba);
  }
}

TEST(BlockEncoderTest, BlocksDecodeCloseToTheirPixels) {
  const Bytes rgba = gradient(64, 64);
  Bytes opaque = rgba;
  for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
  const std::vector<double> bc1Opaque =
      psnr(opaque, decodeLevel(encode("bc1", opaque, 64, 64), 64, 64, 8, decodeBc1));
  const std::vector<double> bc3 =
      psnr(rgba, decodeLevel(encode("bc3", rgba, 64, 64), 64, 64, 16, decodeBc3));
  const std::vector<double> bc5 =
      psnr(rgba, decodeLevel(encode("bc5", rgba, 64, 64), 64, 64, 16, decodeBc5));
  for (std::size_t c = 0; c < 3; ++c) {
    EXPECT_GT(bc1Opaque[c], 35) << c;
    EXPECT_GT(bc3[c], 35) << c;
  }
  EXPECT_GT(bc3[3], 44);
  EXPECT_GT(bc5[0], 44);
  EXPECT_GT(bc5[1], 44);
  // BC1 keeps alpha as one bit, cut at 128: every pixel below is transparent black.
  const Bytes cut = decodeLevel(encode("bc1", rgba, 64, 64), 64, 64, 8, decodeBc1);
  for (std::size_t i = 3; i < rgba.size(); i += 4) {
    ASSERT_EQ(cut[i], rgba[i] < 128 ? 0 : 255) << i / 4;
    if (rgba[i] < 128) {
      ASSERT_EQ(cut[i - 3] + cut[i - 2] + cut[i - 1], 0) << i / 4;
    }
  }
}

// The squared error of a level of BC5 blocks against the red and green of its pixels, each
// block decoded exactly (values between endpoints unrounded), as a GPU samples it.
double exactBc5Error(const Bytes& blocks, const Bytes& rgba, std::uint32_t width) {
  double error = 0;
  const std::uint32_t across = width / 4;
  for (std::size_t b = 0; b < blocks.size() / 8; ++b) {
    const ChannelBlockValues decoded = channelBlockValues(blocks.data() + b * 8);
    const std::size_t pixelBlock = b / 2, channel = b % 2;
    const std::size_t bx = pixelBlock % across, by = pixelBlock / across;
    for (std::size_t p = 0; p < 16; ++p) {
      const std::size_t pixel = (by * 4 + p / 4) * width + bx * 4 + p % 4;
      const double d = decoded.value(p) - rgba[pixel * 4 + channel];
      error += d * d;
    }
  }
  return error;
}

TEST(BlockEncoderTest, RefinedChannelBlocksBeatLibsquishsOwnFit) {
  const Bytes rgba = gradient(64, 64);
  Bytes squished(static_cast<std::size_t>(squish::GetStorageRequirements(64, 64, squish::kBc5)));
  squish::CompressImage(rgba.data(), 64, 64, squished.data(), squish::kBc5);
  const double ours = exactBc5Error(encode("bc5", rgba, 64, 64), rgba, 64);
  const double theirs = exactBc5Error(squished, rgba, 64);
  EXPECT_LT(ours, theirs * 0.8) << ours << " " << theirs;
}

TEST(BlockEncoderTest, ALargeLevelIsTheSameWhateverTheThreads) {
  // 1024 x 512: 32,768 blocks, two bands of work whatever the threads beyond one.
  const Bytes rgba = gradient(1024, 512);
  for (const char* format : {"bc1", "bc3", "bc4", "bc5"}) {
    SCOPED_TRACE(format);
    const Bytes one = encode(format, rgba, 1024, 512, 1);
    EXPECT_EQ(encode(format, rgba, 1024, 512, 16), one);
  }
}
#endif

TEST(BlockEncoderTest, APreviewItCannotDecodeSaysWhatTheBuildLacks) {
  for (const auto format : {zib_api::FormatBC7, zib_api::FormatBC7Srgb, zib_api::FormatBC6H}) {
    EXPECT_THAT(zib_tool::unviewableFormat(format).value_or(""),
                HasSubstr("this build of zib has no BC6H or BC7 decoder"));
  }
#if defined(ZIB_TOOL_HAS_SQUISH)
  EXPECT_EQ(zib_tool::unviewableFormat(zib_api::FormatBC3Srgb), std::nullopt);
#else
  EXPECT_THAT(zib_tool::unviewableFormat(zib_api::FormatBC3Srgb).value_or(""),
              HasSubstr("cannot be shown as PNG: this build of zib has no libsquish"));
#endif
}

class BlockPackTest : public TempDirTest {
 protected:
  // An RGBA PNG of the gradient, sRGB by default (no colour chunk).
  std::string writePng(const std::string& name, std::uint32_t width, std::uint32_t height) {
    writeFileBytes(dir() / name, pngFile(width, height, 8, 6, gradient(width, height)));
    return file(name);
  }

  TextureCache::CacheIndex index(const std::string& base) {
    TextureCache::CacheIndex loaded(path(base), 0, 1);
    EXPECT_TRUE(TextureCache::loadHeader(loaded, TextureCache::readWholeFile(loaded.headerPath)));
    return loaded;
  }
};

#if defined(ZIB_TOOL_HAS_SQUISH)
TEST_F(BlockPackTest, EachFormatGivesItsVariantAndAWholeChainOfBlocks) {
  const std::string png = writePng("albedo.png", 40, 24);
  const struct {
    std::vector<std::string> options;
    zib_api::TextureFormat format;
    bool srgbKeptInLinear;  // sRGB samples in a format with no sRGB variant: a warning
  } cases[] = {
      {{"--format", "bc1"}, zib_api::FormatBC1Srgb, false},
      {{"--format=bc1", "--linear"}, zib_api::FormatBC1, false},
      {{"--format", "bc3"}, zib_api::FormatBC3Srgb, false},
      {{"--format", "bc3", "--linear"}, zib_api::FormatBC3, false},
      {{"--format", "bc4"}, zib_api::FormatBC4, true},
      {{"--format", "bc4", "--linear"}, zib_api::FormatBC4, false},
      {{"--format", "bc5", "--normal-map"}, zib_api::FormatBC5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options.back());
    std::vector<std::string> args = {"pack", file("c"), png, "--force"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ZibRun run = runZib(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("sRGB samples stored as they are in BC4, which has no sRGB variant") !=
                  std::string::npos,
              c.srgbKeptInLinear)
        << run.err;
    const TextureCache::CacheIndex cache = index("c");
    const TextureCache::TextureEntry& entry = cache.textures.at("albedo.png");
    EXPECT_EQ(entry.format, c.format);
    // 40 x 24 down to 1 x 1: six levels, each of whole blocks.
    ASSERT_EQ(entry.mipLevels.size(), 6u);
    const zib_tool::FormatInfo& info = *zib_tool::findFormat(c.format);
    for (std::uint32_t level = 0; level < 6; ++level) {
      EXPECT_EQ(
          entry.mipLevels[level].decodedSize,
          zib_tool::levelByteCount(info, std::max(1u, 40u >> level), std::max(1u, 24u >> level)))
          << level;
    }
    EXPECT_EQ(runZib({"verify", file("c")}).status, 0);
  }
}

TEST_F(BlockPackTest, TheCacheIsTheSameWhateverTheThreads) {
  // One texture large enough that its level 0 is split over the threads, beside small ones.
  std::vector<std::string> inputs = {writePng("large.png", 1024, 1024)};
  for (int n = 0; n < 5; ++n)
    inputs.push_back(writePng("small" + std::to_string(n) + ".png", 48, 80));
  for (const std::string threads : {"1", "4"}) {
    std::vector<std::string> args = {"pack", file("t" + threads), "--format",
                                     "bc3",  "--threads",         threads};
    args.insert(args.end(), inputs.begin(), inputs.end());
    ASSERT_EQ(runZib(args).status, 0);
  }
  EXPECT_EQ(readFileBytes(dir() / "t1.hdr.zib"), readFileBytes(dir() / "t4.hdr.zib"));
  EXPECT_EQ(readFileBytes(dir() / "t1.0.data.zib"), readFileBytes(dir() / "t4.0.data.zib"));
}

TEST_F(BlockPackTest, CoverageAloneBecomesAlphaOverBlack) {
  DdsLayout a8;
  a8.dx10 = true;
  a8.fourCC = "DX10";
  a8.dxgiFormat = 65;  // A8_UNORM
  Bytes coverage;
  for (int p = 0; p < 16; ++p) coverage.push_back(static_cast<std::uint8_t>(p * 17));
  writeFileBytes(dir() / "mask.dds", ddsFile(a8, coverage));
  ASSERT_EQ(runZib({"pack", file("c"), file("mask.dds"), "--format", "bc3"}).status, 0);
  EXPECT_EQ(index("c").textures.at("mask.dds").format, zib_api::FormatBC3);
  zib_api::Reader reader(path("c").c_str());
  Bytes block(16);
  ASSERT_TRUE(reader.getMipMap("mask.dds", 4, 4, reinterpret_cast<char*>(block.data()), 16));
  std::uint8_t pixels[64];
  decodeBc3(block.data(), pixels);
  for (int p = 0; p < 16; ++p) {
    EXPECT_EQ(pixels[p * 4] + pixels[p * 4 + 1] + pixels[p * 4 + 2], 0) << p;
    EXPECT_NEAR(pixels[p * 4 + 3], p * 17, 10) << p;
  }
}

TEST_F(BlockPackTest, CompressedInputsAreKeptAndWideOnesRoundedEachWithAWarning) {
  // A BC3 DDS stays BC3 under --format bc1; an RGBA16 DDS becomes BC1, rounded to 8 bits.
  DdsLayout bc3;
  bc3.fourCC = "DXT5";
  writeFileBytes(dir() / "packed.dds", ddsFile(bc3, seededBytes(16, 3)));
  DdsLayout wide;
  wide.dx10 = true;
  wide.fourCC = "DX10";
  wide.dxgiFormat = 11;  // R16G16B16A16_UNORM
  Bytes samples;
  for (int p = 0; p < 16; ++p) {
    for (const std::uint16_t v :
         {std::uint16_t(0xFFFF), std::uint16_t(0), std::uint16_t(0), std::uint16_t(0xFFFF)}) {
      samples.push_back(static_cast<std::uint8_t>(v));
      samples.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  }
  writeFileBytes(dir() / "wide.dds", ddsFile(wide, samples));
  const ZibRun run =
      runZib({"pack", file("c"), file("packed.dds"), file("wide.dds"), "--format", "bc1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("packed.dds: already BC3, kept as it is"));
  EXPECT_THAT(run.err, HasSubstr("wide.dds: RGBA16 samples rounded to 8 bits"));
  const TextureCache::CacheIndex cache = index("c");
  EXPECT_EQ(cache.textures.at("packed.dds").format, zib_api::FormatBC3);
  EXPECT_EQ(cache.textures.at("wide.dds").format, zib_api::FormatBC1);
  // The kept blocks are the file's own.
  zib_api::Reader reader(path("c").c_str());
  Bytes got(16);
  ASSERT_TRUE(reader.getMipMap("packed.dds", 4, 4, reinterpret_cast<char*>(got.data()), 16));
  EXPECT_EQ(got, seededBytes(16, 3));
  Bytes red(8);
  ASSERT_TRUE(reader.getMipMap("wide.dds", 4, 4, reinterpret_cast<char*>(red.data()), 8));
  std::uint8_t pixels[64];
  decodeBc1(red.data(), pixels);
  for (int p = 0; p < 16; ++p) {
    EXPECT_THAT(Bytes(pixels + p * 4, pixels + p * 4 + 4), ElementsAre(255, 0, 0, 255));
  }
}
#endif

TEST_F(BlockPackTest, FormatsItCannotMakeAreRefusedSayingWhy) {
  const std::string png = writePng("a.png", 8, 8);
  const ZibRun unknown = runZib({"pack", file("c"), png, "--format", "bc7"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("--format: 'bc7' is not a format (bc1, bc3, bc4, bc5, "
                                     "astc4x4, astc5x4, astc5x5, astc6x5, astc6x6, astc8x5, "
                                     "astc8x6, astc8x8, astc10x5, astc10x6, astc10x8, "
                                     "astc10x10, astc12x10 or astc12x12)"));
  const ZibRun wide = runZib({"pack", file("c"), png, "--format", "bc1", "--keep-16"});
  EXPECT_EQ(wide.status, 2);
#if defined(ZIB_TOOL_HAS_SQUISH)
  EXPECT_THAT(wide.err, HasSubstr("--keep-16: and --format exclude each other"));
#else
  EXPECT_THAT(wide.err, HasSubstr("--format: 'bc1' cannot be encoded: this build of zib has no "
                                  "libsquish"));
#endif
  EXPECT_FALSE(std::filesystem::exists(dir() / "c.hdr.zib"));
}

}  // namespace
}  // namespace zib_test
