#ifndef ZIB_FORMAT_CODING_H
#define ZIB_FORMAT_CODING_H

#include <array>
#include <cstdint>

namespace TextureCache {

// Every integer in a cache file is little-endian with no alignment, whatever the host's own
// byte order. Within the library these helpers are the one place that knows it; the tests
// spell the bytes out on their own, so that they check the encoding instead of repeating it.

inline std::array<std::uint8_t, 2> encodeU16(std::uint16_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

inline std::array<std::uint8_t, 4> encodeU32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

inline std::array<std::uint8_t, 8> encodeU64(std::uint64_t value) {
  const auto low = encodeU32(static_cast<std::uint32_t>(value));
  const auto high = encodeU32(static_cast<std::uint32_t>(value >> 32));
  return {low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3]};
}

inline std::uint16_t decodeU16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline std::uint32_t decodeU32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

inline std::uint64_t decodeU64(const std::uint8_t* bytes) {
  return decodeU32(bytes) | static_cast<std::uint64_t>(decodeU32(bytes + 4)) << 32;
}

}  // namespace TextureCache

#endif  // ZIB_FORMAT_CODING_H
