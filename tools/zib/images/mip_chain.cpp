#include "zib/images/mip_chain.h"

#include <utility>

#include "zib/images/texture_image.h"

namespace zib_tool {
namespace {

std::uint32_t sampleAt(const PixelImage& image, std::size_t index) {
  if (image.sampleBytes == 1) return image.pixels[index];
  return static_cast<std::uint32_t>(image.pixels[2 * index]) |
         static_cast<std::uint32_t>(image.pixels[2 * index + 1]) << 8;
}

void putSample(PixelImage& image, std::size_t index, std::uint32_t value) {
  if (image.sampleBytes == 1) {
    image.pixels[index] = static_cast<std::uint8_t>(value);
    return;
  }
  image.pixels[2 * index] = static_cast<std::uint8_t>(value & 0xFF);
  image.pixels[2 * index + 1] = static_cast<std::uint8_t>(value >> 8);
}

PixelImage halve(const PixelImage& source, std::uint32_t channels) {
  PixelImage target;
  target.width = levelDimension(source.width, 1);
  target.height = levelDimension(source.height, 1);
  target.sampleBytes = source.sampleBytes;
  target.pixels.resize(std::size_t{target.width} * target.height * channels * source.sampleBytes);
  for (std::uint32_t y = 0; y < target.height; ++y) {
    // Source rows [top, bottom): two of them, three for the last row of an odd height.
    const std::uint32_t top = y * source.height / target.height;
    const std::uint32_t bottom = (y + 1) * source.height / target.height;
    for (std::uint32_t x = 0; x < target.width; ++x) {
      const std::uint32_t left = x * source.width / target.width;
      const std::uint32_t right = (x + 1) * source.width / target.width;
      const std::uint32_t count = (bottom - top) * (right - left);
      for (std::uint32_t c = 0; c < channels; ++c) {
        std::uint32_t sum = 0;
        for (std::uint32_t sy = top; sy < bottom; ++sy) {
          for (std::uint32_t sx = left; sx < right; ++sx) {
            sum += sampleAt(source, (std::size_t{sy} * source.width + sx) * channels + c);
          }
        }
        putSample(target, (std::size_t{y} * target.width + x) * channels + c,
                  (sum + count / 2) / count);
      }
    }
  }
  return target;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> buildMipChain(PixelImage level0, std::uint32_t channels) {
  std::vector<std::vector<std::uint8_t>> levels;
  PixelImage current = std::move(level0);
  while (true) {
    const bool last = current.width == 1 && current.height == 1;
    PixelImage next = last ? PixelImage{} : halve(current, channels);
    levels.push_back(std::move(current.pixels));
    if (last) break;
    current = std::move(next);
  }
  return levels;
}

}  // namespace zib_tool
