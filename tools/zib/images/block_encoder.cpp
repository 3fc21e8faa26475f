#include "zib/images/block_encoder.h"

#if defined(ZIB_TOOL_HAS_SQUISH)
#include <squish.h>
#endif

#include <iterator>

#include "zib/images/astc_codec.h"
#include "zib/images/astc_encoder.h"
#include "zib/images/block_bands.h"
#include "zib/images/channel_block.h"

namespace zib_tool {
namespace {

#if defined(ZIB_TOOL_HAS_SQUISH)
// The 4 x 4 formats libsquish encodes, each block from the pixels it covers; a block over the
// image's edge is fitted to the pixels inside it only.
class SquishEncoder final : public BlockEncoder {
 public:
  // The first `channelBlocks` 8-byte parts of a block are BC4-layout blocks of the channels
  // from `firstChannel` on (RGBA order), refined after libsquish's fit.
  SquishEncoder(int squishFlags, std::uint32_t bytesPerBlock, std::uint32_t firstChannel = 0,
                std::uint32_t channelBlocks = 0)
      : flags(squishFlags),
        blockBytes(bytesPerBlock),
        channel(firstChannel),
        refined(channelBlocks) {}

  std::vector<std::uint8_t> encode(const std::uint8_t* rgba, std::uint32_t width,
                                   std::uint32_t height, zib_api::TextureFormat,
                                   unsigned threads) const override {
    const std::uint32_t across = (width + 3) / 4;
    const std::uint32_t down = (height + 3) / 4;
    std::vector<std::uint8_t> blocks(std::size_t{across} * down * blockBytes);
    forEachBand(down, across, threads, [&](std::uint32_t first, std::uint32_t end) {
      std::uint8_t pixels[64] = {};
      for (std::uint32_t by = first; by < end; ++by) {
        for (std::uint32_t bx = 0; bx < across; ++bx) {
          int mask = 0;
          for (std::uint32_t p = 0; p < 16; ++p) {
            const std::uint32_t x = bx * 4 + p % 4;
            const std::uint32_t y = by * 4 + p / 4;
            if (x >= width || y >= height) continue;
            mask |= 1 << p;
            const std::uint8_t* from = rgba + (std::size_t{y} * width + x) * 4;
            for (std::uint32_t c = 0; c < 4; ++c) pixels[p * 4 + c] = from[c];
          }
          std::uint8_t* block = blocks.data() + (std::size_t{by} * across + bx) * blockBytes;
          squish::CompressMasked(pixels, mask, block, flags);
          for (std::uint32_t n = 0; n < refined; ++n) {
            std::uint8_t values[16];
            for (std::uint32_t p = 0; p < 16; ++p) values[p] = pixels[p * 4 + channel + n];
            refineChannelBlock(values, mask, block + 8 * n);
          }
        }
      }
    });
    return blocks;
  }

 private:
  const int flags;
  const std::uint32_t blockBytes;
  const std::uint32_t channel;
  const std::uint32_t refined;
};

// Colour endpoints by libsquish's cluster fit: every ordering of the block's colours along
// their principal axis is tried. Its iterative variant costs 40% more time for no measurable
// gain on real textures (within 0.1 dB). Channels weigh alike (the error measured is plain
// per-channel error), and colour is not weighted by alpha (a transparent texel's colour
// counts as much as a visible one's, as it does when the texture is filtered).
constexpr int kColourFit = squish::kColourClusterFit;
// libsquish fits a channel block from its smallest and largest values alone, so those blocks
// are refined: BC3's alpha block (the first 8 bytes), BC4's red, BC5's red and green.
const SquishEncoder kBc1(squish::kDxt1 | kColourFit, 8);
const SquishEncoder kBc3(squish::kDxt5 | kColourFit, 16, 3, 1);
const SquishEncoder kBc4(squish::kBc4, 8, 0, 1);
const SquishEncoder kBc5(squish::kBc5, 16, 0, 2);
constexpr const BlockEncoder* kBc1Encoder = &kBc1;
constexpr const BlockEncoder* kBc3Encoder = &kBc3;
constexpr const BlockEncoder* kBc4Encoder = &kBc4;
constexpr const BlockEncoder* kBc5Encoder = &kBc5;
#else
constexpr const BlockEncoder* kBc1Encoder = nullptr;
constexpr const BlockEncoder* kBc3Encoder = nullptr;
constexpr const BlockEncoder* kBc4Encoder = nullptr;
constexpr const BlockEncoder* kBc5Encoder = nullptr;
#endif

using namespace zib_api;
const OutputFormat kOutputFormats[] = {
    {"bc1", FormatBC1, FormatBC1Srgb, kBc1Encoder, kBuildWithoutSquish},
    {"bc3", FormatBC3, FormatBC3Srgb, kBc3Encoder, kBuildWithoutSquish},
    {"bc4", FormatBC4, FormatBC4, kBc4Encoder, kBuildWithoutSquish},
    {"bc5", FormatBC5, FormatBC5, kBc5Encoder, kBuildWithoutSquish},
    {"astc4x4", FormatASTC4x4, FormatASTC4x4Srgb, astcEncoder(), kNoAstcCodec},
    {"astc5x4", FormatASTC5x4, FormatASTC5x4Srgb, astcEncoder(), kNoAstcCodec},
    {"astc5x5", FormatASTC5x5, FormatASTC5x5Srgb, astcEncoder(), kNoAstcCodec},
    {"astc6x5", FormatASTC6x5, FormatASTC6x5Srgb, astcEncoder(), kNoAstcCodec},
    {"astc6x6", FormatASTC6x6, FormatASTC6x6Srgb, astcEncoder(), kNoAstcCodec},
    {"astc8x5", FormatASTC8x5, FormatASTC8x5Srgb, astcEncoder(), kNoAstcCodec},
    {"astc8x6", FormatASTC8x6, FormatASTC8x6Srgb, astcEncoder(), kNoAstcCodec},
    {"astc8x8", FormatASTC8x8, FormatASTC8x8Srgb, astcEncoder(), kNoAstcCodec},
    {"astc10x5", FormatASTC10x5, FormatASTC10x5Srgb, astcEncoder(), kNoAstcCodec},
    {"astc10x6", FormatASTC10x6, FormatASTC10x6Srgb, astcEncoder(), kNoAstcCodec},
    {"astc10x8", FormatASTC10x8, FormatASTC10x8Srgb, astcEncoder(), kNoAstcCodec},
    {"astc10x10", FormatASTC10x10, FormatASTC10x10Srgb, astcEncoder(), kNoAstcCodec},
    {"astc12x10", FormatASTC12x10, FormatASTC12x10Srgb, astcEncoder(), kNoAstcCodec},
    {"astc12x12", FormatASTC12x12, FormatASTC12x12Srgb, astcEncoder(), kNoAstcCodec},
};

}  // namespace

std::span<const OutputFormat> outputFormats() { return kOutputFormats; }

const OutputFormat* findOutputFormat(const std::string& name) {
  for (const auto& format : kOutputFormats) {
    if (name == format.name) return &format;
  }
  return nullptr;
}

std::vector<std::string> outputFormatChoices() {
  std::vector<std::string> names;
  for (const auto& format : kOutputFormats) names.emplace_back(format.name);
  return names;
}

std::string outputFormatNames() {
  std::string names;
  const std::size_t count = std::size(kOutputFormats);
  for (std::size_t k = 0; k < count; ++k) {
    names += k == 0 ? "" : k + 1 == count ? " or " : ", ";
    names += kOutputFormats[k].name;
  }
  return names;
}

}  // namespace zib_tool
