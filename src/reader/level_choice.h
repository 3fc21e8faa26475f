#ifndef ZIB_READER_LEVEL_CHOICE_H
#define ZIB_READER_LEVEL_CHOICE_H

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>

namespace TextureCache {

// The level that a request of width x height chooses from a texture whose level 0 is
// textureWidth x textureHeight: the lowest set bit of the quotient of the larger dimensions,
// which for a halving chain is the level whose larger dimension is the requested one. None
// for a request of 0 or one larger than level 0. Whether the texture has that level is the
// caller's question.
inline std::optional<std::uint32_t> levelForRequest(std::uint32_t textureWidth,
                                                    std::uint32_t textureHeight,
                                                    std::uint32_t width, std::uint32_t height) {
  const std::uint32_t requested = std::max(width, height);
  if (requested == 0) return std::nullopt;
  const std::uint32_t quotient = std::max(textureWidth, textureHeight) / requested;
  if (quotient == 0) return std::nullopt;
  return static_cast<std::uint32_t>(std::countr_zero(quotient));
}

}  // namespace TextureCache

#endif  // ZIB_READER_LEVEL_CHOICE_H
