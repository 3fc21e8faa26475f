#include "zib/images/ktx_shape.h"

#include <algorithm>

namespace zib_tool {

namespace {

constexpr std::uint32_t kMaxLayers = 2048;

}  // namespace

bool checkKtxShape(const KtxShape& shape, const std::string& container, std::uint64_t maxPixels,
                   std::string& problem) {
  const auto refuse = [&problem](std::string why) {
    problem = std::move(why);
    return false;
  };
  const std::string malformed = "malformed " + container + ": ";
  const std::uint32_t width = shape.width, height = shape.height;
  if (width == 0) return refuse(malformed + "a width of 0 pixels");
  if (width > 0xFFFF || height > 0xFFFF) {
    return refuse("a texture of " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels; the largest side a texture can have is 65535");
  }
  if (shape.faces != 1 && shape.faces != 6) {
    return refuse(malformed + std::to_string(shape.faces) + " faces");
  }
  if (shape.faces == 6 && width != height) {
    return refuse(malformed + "a cube map of " + std::to_string(width) + " x " +
                  std::to_string(height) + " pixels");
  }
  if (shape.layers > kMaxLayers) {
    return refuse(malformed + "an array of " + std::to_string(shape.layers) + " layers");
  }
  const std::uint64_t surfaces =
      std::uint64_t{std::max<std::uint32_t>(shape.layers, 1)} * shape.faces;
  if (std::uint64_t{width} * height * surfaces > maxPixels) {
    return refuse(container + " of " + std::to_string(surfaces) + " surfaces of " +
                  std::to_string(width) + " x " + std::to_string(height) +
                  " pixels, more than --max-pixels " + std::to_string(maxPixels));
  }
  std::uint32_t longestChain = 1;
  while ((std::max(width, height) >> longestChain) != 0) ++longestChain;
  if (shape.levels > longestChain) {
    return refuse(malformed + std::to_string(shape.levels) + " mip levels for a " +
                  std::to_string(width) + " x " + std::to_string(height) + " texture");
  }
  return true;
}

std::vector<InputTexture> ktxSurfaces(const KtxShape& shape, zib_api::TextureFormat format) {
  std::vector<InputTexture> textures;
  for (std::uint32_t layer = 0; layer < std::max<std::uint32_t>(shape.layers, 1); ++layer) {
    for (std::uint32_t face = 0; face < shape.faces; ++face) {
      InputTexture texture;
      texture.suffix = surfaceSuffix(shape.layers > 0, layer, shape.faces == 6 ? int(face) : -1);
      texture.image.format = format;
      texture.image.width = shape.width;
      texture.image.height = shape.height;
      textures.push_back(std::move(texture));
    }
  }
  return textures;
}

}  // namespace zib_tool
