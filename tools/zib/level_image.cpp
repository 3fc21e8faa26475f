#include "zib/level_image.h"

#include <zib_api/zib_api.h>

#if defined(ZIB_TOOL_HAS_SQUISH)
#include <squish.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zib/cache_names.h"
#include "zib/texture_image.h"

namespace zib_tool {
namespace {

// How one pixel of a plain (not block-compressed) format is laid out.
enum class Sample { Unorm8, Unorm16, Half, Float, Packed565 };

struct PlainLayout {
  Sample sample;
  std::uint32_t channels;  // 1 to 4
  bool bgr;                // stored blue first
  bool opaque = false;     // the fourth byte carries nothing
};

std::optional<PlainLayout> plainLayout(std::uint32_t format) {
  switch (format) {
    case zib_api::FormatR8:
      return PlainLayout{Sample::Unorm8, 1, false};
    case zib_api::FormatRG8:
      return PlainLayout{Sample::Unorm8, 2, false};
    case zib_api::FormatRGB8:
      return PlainLayout{Sample::Unorm8, 3, false};
    case zib_api::FormatRGBA8:
      return PlainLayout{Sample::Unorm8, 4, false};
    case zib_api::FormatBGRA8:
      return PlainLayout{Sample::Unorm8, 4, true};
    case zib_api::FormatR16:
      return PlainLayout{Sample::Unorm16, 1, false};
    case zib_api::FormatRG16:
      return PlainLayout{Sample::Unorm16, 2, false};
    case zib_api::FormatRGBA16:
      return PlainLayout{Sample::Unorm16, 4, false};
    case zib_api::FormatR16F:
      return PlainLayout{Sample::Half, 1, false};
    case zib_api::FormatRG16F:
      return PlainLayout{Sample::Half, 2, false};
    case zib_api::FormatRGBA16F:
      return PlainLayout{Sample::Half, 4, false};
    case zib_api::FormatR32F:
      return PlainLayout{Sample::Float, 1, false};
    case zib_api::FormatRG32F:
      return PlainLayout{Sample::Float, 2, false};
    case zib_api::FormatRGBA32F:
      return PlainLayout{Sample::Float, 4, false};
    case zib_api::FormatBGRX8:
      return PlainLayout{Sample::Unorm8, 4, true, true};
    case zib_api::FormatB5G6R5:
      return PlainLayout{Sample::Packed565, 1, false};
    case zib_api::FormatA8:  // coverage only: shown as grey
      return PlainLayout{Sample::Unorm8, 1, false};
    default:
      return std::nullopt;
  }
}

#if defined(ZIB_TOOL_HAS_SQUISH)
// libsquish's flag for a block format, or 0.
int squishFlags(std::uint32_t format) {
  switch (format) {
    case zib_api::FormatBC1:
      return squish::kDxt1;
    case zib_api::FormatBC2:
      return squish::kDxt3;
    case zib_api::FormatBC3:
      return squish::kDxt5;
    case zib_api::FormatBC4:
      return squish::kBc4;
    case zib_api::FormatBC5:
      return squish::kBc5;
    default:
      return 0;
  }
}

bool isBc4(int flags) { return flags == squish::kDxt1 || flags == squish::kBc4; }

// Debian's libsquish decodes BC1 to BC3 only; a BC4 block is laid out as BC3's alpha block,
// so each BC4 channel is decoded as the alpha of a BC3 block with no colour.
void decompressChannels(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                        const std::uint8_t* blocks, std::uint32_t channels) {
  const std::uint32_t across = (width + 3) / 4;
  std::uint8_t block[16] = {};
  std::uint8_t pixels[64];
  for (std::uint32_t by = 0; by < (height + 3) / 4; ++by) {
    for (std::uint32_t bx = 0; bx < across; ++bx) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        std::memcpy(block, blocks + ((std::size_t{by} * across + bx) * channels + c) * 8, 8);
        squish::Decompress(pixels, block, squish::kDxt5);
        for (std::uint32_t y = 0; y < 4 && by * 4 + y < height; ++y) {
          for (std::uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x) {
            rgba[((std::size_t{by} * 4 + y) * width + bx * 4 + x) * 4 + c] =
                pixels[(y * 4 + x) * 4 + 3];
          }
        }
      }
    }
  }
}

void decompressBlocks(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                      const std::uint8_t* blocks, int flags) {
  if (flags == squish::kBc4 || flags == squish::kBc5) {
    decompressChannels(rgba, width, height, blocks, flags == squish::kBc4 ? 1 : 2);
    return;
  }
  squish::DecompressImage(rgba, static_cast<int>(width), static_cast<int>(height), blocks, flags);
}
#else
// Built without libsquish: no block format can be shown.
int squishFlags(std::uint32_t) { return 0; }
bool isBc4(int) { return false; }
void decompressBlocks(std::uint8_t*, std::uint32_t, std::uint32_t, const std::uint8_t*, int) {}
#endif

std::uint32_t sampleBytes(Sample sample) {
  switch (sample) {
    case Sample::Unorm8:
      return 1;
    case Sample::Unorm16:
    case Sample::Half:
    case Sample::Packed565:
      return 2;
    case Sample::Float:
      return 4;
  }
  return 1;
}

std::uint8_t fromUnit(float value) {
  if (!(value > 0.0f)) return 0;  // also NaN
  if (value >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(value * 255.0f));
}

float halfToFloat(std::uint16_t half) {
  const int exponent = (half >> 10) & 0x1F;
  const int mantissa = half & 0x3FF;
  float magnitude;
  if (exponent == 0) {
    magnitude = std::ldexp(static_cast<float>(mantissa), -24);
  } else if (exponent == 31) {
    magnitude = mantissa == 0 ? INFINITY : NAN;
  } else {
    magnitude = std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
  }
  return (half & 0x8000) != 0 ? -magnitude : magnitude;
}

// One channel of one pixel, little-endian as every format stores it, as 8 bits.
std::uint8_t channel(const std::uint8_t* at, Sample sample) {
  switch (sample) {
    case Sample::Unorm8:
      return at[0];
    case Sample::Unorm16: {
      const std::uint32_t value = at[0] | (static_cast<std::uint32_t>(at[1]) << 8);
      return static_cast<std::uint8_t>((value * 255 + 32767) / 65535);
    }
    case Sample::Half:
      return fromUnit(halfToFloat(static_cast<std::uint16_t>(at[0] | (at[1] << 8))));
    case Sample::Packed565:
      return 0;  // three channels in one sample: unpacked by the caller
    case Sample::Float: {
      std::uint32_t bits = 0;
      for (int i = 3; i >= 0; --i) bits = (bits << 8) | at[i];
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return fromUnit(value);
    }
  }
  return 0;
}

// Channels of a signed BC4/BC5 format, which libsquish cannot decode; 0 for other formats.
std::uint32_t signedChannels(std::uint32_t format) {
  return format == zib_api::FormatBC4Snorm ? 1 : format == zib_api::FormatBC5Snorm ? 2 : 0;
}

// One signed BC4 block: two endpoints from -127 to 127 (-128 counts as -127) and a 3-bit
// index per pixel; shown with -1 as 0 and 1 as 255.
void decodeSignedBlock(const std::uint8_t* block, std::uint8_t values[16]) {
  const int e0 = std::max(-127, static_cast<int>(static_cast<std::int8_t>(block[0])));
  const int e1 = std::max(-127, static_cast<int>(static_cast<std::int8_t>(block[1])));
  int palette[8] = {e0, e1};
  if (e0 > e1) {
    for (int i = 1; i < 7; ++i) palette[i + 1] = ((7 - i) * e0 + i * e1) / 7;
  } else {
    for (int i = 1; i < 5; ++i) palette[i + 1] = ((5 - i) * e0 + i * e1) / 5;
    palette[6] = -127;
    palette[7] = 127;
  }
  std::uint64_t indices = 0;
  for (int i = 7; i >= 2; --i) indices = (indices << 8) | block[i];
  for (int p = 0; p < 16; ++p) {
    const int value = palette[(indices >> (3 * p)) & 7];
    values[p] = static_cast<std::uint8_t>(((value + 127) * 255 + 127) / 254);
  }
}

void decodeSignedChannels(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                          const std::uint8_t* blocks, std::uint32_t channels) {
  const std::uint32_t across = (width + 3) / 4;
  std::uint8_t values[16];
  for (std::uint32_t by = 0; by < (height + 3) / 4; ++by) {
    for (std::uint32_t bx = 0; bx < across; ++bx) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        decodeSignedBlock(blocks + ((std::size_t{by} * across + bx) * channels + c) * 8, values);
        for (std::uint32_t y = 0; y < 4 && by * 4 + y < height; ++y) {
          for (std::uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x) {
            std::uint8_t* pixel = rgba + ((std::size_t{by} * 4 + y) * width + bx * 4 + x) * 4;
            pixel[c] = values[y * 4 + x];
            if (channels == 1) pixel[1] = pixel[2] = pixel[0];
            pixel[3] = 255;
          }
        }
      }
    }
  }
}

std::string mismatch(std::uint32_t format, std::uint32_t width, std::uint32_t height,
                     std::uint64_t expected, std::uint64_t actual) {
  return "a " + std::to_string(width) + " x " + std::to_string(height) + " " + formatName(format) +
         " level has " + std::to_string(expected) + " bytes, this one " + std::to_string(actual);
}

}  // namespace

std::optional<std::string> unviewableFormat(std::uint32_t shownFormat) {
  // An sRGB variant is shown as its samples are stored, as its plain format would be.
  const std::uint32_t format =
      inColourSpace(static_cast<zib_api::TextureFormat>(shownFormat), ColourSpace::Linear);
  if (plainLayout(format) || squishFlags(format) != 0 || signedChannels(format) != 0) {
    return std::nullopt;
  }
  if (format == zib_api::FormatBC6H || format == zib_api::FormatBC7 ||
      format == zib_api::FormatBC6HSigned) {
    return "format " + formatName(shownFormat) +
           " cannot be shown as PNG: no BC6H or BC7 decoder is at hand; fetch it raw";
  }
  return "format " + formatName(shownFormat) + " cannot be shown as PNG; fetch it raw";
}

bool levelToRgba(std::uint32_t shownFormat, std::uint32_t width, std::uint32_t height,
                 const std::vector<std::uint8_t>& bytes, PixelImage& rgba, std::string& problem) {
  const std::uint32_t format =
      inColourSpace(static_cast<zib_api::TextureFormat>(shownFormat), ColourSpace::Linear);
  if (auto why = unviewableFormat(format)) {
    problem = *why;
    return false;
  }
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels == 0 || width > 0xFFFF || height > 0xFFFF) {
    problem = "a level of " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels cannot be shown";
    return false;
  }
  rgba.width = width;
  rgba.height = height;
  if (const std::uint32_t channels = signedChannels(format); channels != 0) {
    const std::uint64_t expected =
        std::uint64_t{(width + 3) / 4} * ((height + 3) / 4) * 8 * channels;
    if (bytes.size() != expected) {
      problem = mismatch(format, width, height, expected, bytes.size());
      return false;
    }
    rgba.pixels.assign(byteCount(pixels * 4), 0);
    decodeSignedChannels(rgba.pixels.data(), width, height, bytes.data(), channels);
    return true;
  }
  if (const int flags = squishFlags(format); flags != 0) {
    const std::uint64_t blockBytes = isBc4(flags) ? 8 : 16;
    const std::uint64_t expected = std::uint64_t{(width + 3) / 4} * ((height + 3) / 4) * blockBytes;
    if (bytes.size() != expected) {
      problem = mismatch(format, width, height, expected, bytes.size());
      return false;
    }
    rgba.pixels.assign(byteCount(pixels * 4), 0);
    decompressBlocks(rgba.pixels.data(), width, height, bytes.data(), flags);
    if (format == zib_api::FormatBC4) {
      // One channel: grey, as R8 is shown.
      for (std::uint64_t i = 0; i < pixels; ++i) {
        std::uint8_t* p = &rgba.pixels[static_cast<std::size_t>(i * 4)];
        p[1] = p[2] = p[0];
        p[3] = 255;
      }
    } else if (format == zib_api::FormatBC5) {
      for (std::uint64_t i = 0; i < pixels; ++i) {
        rgba.pixels[static_cast<std::size_t>(i * 4 + 2)] = 0;
        rgba.pixels[static_cast<std::size_t>(i * 4 + 3)] = 255;
      }
    }
    return true;
  }
  const PlainLayout layout = *plainLayout(format);
  const std::uint32_t step = sampleBytes(layout.sample);
  const std::uint64_t pixelBytes = std::uint64_t{step} * layout.channels;
  if (bytes.size() != pixels * pixelBytes) {
    problem = mismatch(format, width, height, pixels * pixelBytes, bytes.size());
    return false;
  }
  rgba.pixels.assign(byteCount(pixels * 4), 0);
  for (std::uint64_t i = 0; i < pixels; ++i) {
    const std::uint8_t* in = bytes.data() + i * pixelBytes;
    std::uint8_t* out = &rgba.pixels[static_cast<std::size_t>(i * 4)];
    std::uint8_t values[4] = {0, 0, 0, 255};
    if (layout.sample == Sample::Packed565) {
      const std::uint32_t packed = in[0] | (static_cast<std::uint32_t>(in[1]) << 8);
      const std::uint32_t r = packed >> 11, g = (packed >> 5) & 0x3F, b = packed & 0x1F;
      values[0] = static_cast<std::uint8_t>((r * 255 + 15) / 31);
      values[1] = static_cast<std::uint8_t>((g * 255 + 31) / 63);
      values[2] = static_cast<std::uint8_t>((b * 255 + 15) / 31);
    } else {
      for (std::uint32_t c = 0; c < layout.channels; ++c)
        values[c] = channel(in + c * step, layout.sample);
      if (layout.channels == 1) values[1] = values[2] = values[0];
      if (layout.opaque) values[3] = 255;
    }
    if (layout.bgr) std::swap(values[0], values[2]);
    std::memcpy(out, values, 4);
  }
  return true;
}

}  // namespace zib_tool
