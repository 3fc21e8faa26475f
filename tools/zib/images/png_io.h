#ifndef ZIB_TOOLS_ZIB_PNG_IO_H
#define ZIB_TOOLS_ZIB_PNG_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include "zib/images/texture_format.h"

namespace zib_tool {

// Pixels with `channels` samples of `sampleBytes` bytes each (2: little-endian), rows top to
// bottom, no padding.
struct PixelImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
  std::uint32_t sampleBytes = 1;
};

enum class PngLayout { Gray, Rgba, Bgra };

// A PNG decoded to RGBA, and the colour space its chunks state: sRGB for an sRGB chunk, an
// sRGB-named ICC profile, a gAMA of 1/2.2 or no colour chunk at all (PNG's own default);
// linear for a gAMA of 1.0 or a profile named linear. Samples are kept as stored: no gamma
// is applied.
struct DecodedPng {
  PixelImage image;
  ColourSpace colour = ColourSpace::Srgb;
  // Why `colour` is a guess, when it is: "a gAMA of 0.55556, neither 1.0 nor 1/2.2".
  std::string colourDoubt;
};

// What a PNG may claim before its pixels are allocated.
struct PngLimits {
  std::uint32_t maxSide = 0xFFFF;
  std::uint64_t maxPixels = std::uint64_t{1} << 28;
};

// Any PNG (palette, grey, low bit depths, 16-bit, with or without alpha, interlaced) as RGBA
// with 8-bit samples; a 16-bit image is rounded to nearest (v * 255 / 65535), or kept as
// 16-bit samples with `keep16`. Refused before any pixel is allocated: more than the limits,
// or more pixels than the file's compressed image data can possibly hold. False with a
// reason in `problem` for a file that is not a PNG or is damaged.
bool decodePng(const std::vector<std::uint8_t>& file, const PngLimits& limits, bool keep16,
               DecodedPng& decoded, std::string& problem);

// The same with the default limits but `maxDimension`, as 8-bit RGBA.
bool decodePng(const std::vector<std::uint8_t>& file, std::uint32_t maxDimension, PixelImage& rgba,
               std::string& problem);

// A PNG of 8-bit `pixels` in the given layout (1 or 4 bytes per pixel).
bool encodePng(const PixelImage& image, PngLayout layout, std::vector<std::uint8_t>& file,
               std::string& problem);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_PNG_IO_H
