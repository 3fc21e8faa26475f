#ifndef ZIB_TOOLS_ZIB_PNG_IO_H
#define ZIB_TOOLS_ZIB_PNG_IO_H

#include <cstdint>
#include <string>
#include <vector>

namespace zib_tool {

// 8-bit pixels, rows top to bottom, no padding.
struct PixelImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

enum class PngLayout { Gray, Rgba, Bgra };

// Any PNG (palette, grey, 16-bit, with or without alpha) as 8-bit RGBA. Images larger than
// `maxDimension` on either side are refused before their pixels are allocated. False with a
// reason in `problem` for a file that is not a PNG or is damaged.
bool decodePng(const std::vector<std::uint8_t>& file, std::uint32_t maxDimension, PixelImage& rgba,
               std::string& problem);

// A PNG of `pixels` in the given layout (1 or 4 bytes per pixel).
bool encodePng(const PixelImage& image, PngLayout layout, std::vector<std::uint8_t>& file,
               std::string& problem);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_PNG_IO_H
