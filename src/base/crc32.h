#ifndef ZIB_BASE_CRC32_H
#define ZIB_BASE_CRC32_H

#include <cstdint>

namespace TextureCache {

// The CRC-32 of zlib and IEEE 802.3; 0 for no bytes.
std::uint32_t computeCrc32(const void* data, std::uint32_t length);

}  // namespace TextureCache

#endif  // ZIB_BASE_CRC32_H
