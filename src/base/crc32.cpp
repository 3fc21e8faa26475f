#include "base/crc32.h"

#include <zlib.h>

namespace TextureCache {

std::uint32_t computeCrc32(const void* data, std::uint32_t length) {
  if (length == 0) return 0;
  const uLong initial = crc32(0L, Z_NULL, 0);
  return static_cast<std::uint32_t>(crc32(initial, static_cast<const Bytef*>(data), length));
}

}  // namespace TextureCache
