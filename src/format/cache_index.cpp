#include "format/cache_index.h"

#include <algorithm>

#include "base/crc32.h"

namespace TextureCache {

CacheIndex::CacheIndex(const std::wstring& base, std::uint32_t initialFlags,
                       std::uint32_t initialDataFileCount)
    : basePath(base),
      headerPath(headerFileName(base)),
      dataFilePrefix(base + L"."),
      flags(initialFlags),
      dataFileCount(initialDataFileCount == 0 ? 1 : initialDataFileCount) {}

std::uint32_t dataFileForName(std::string_view name, std::uint32_t dataFileCount) {
  if (dataFileCount <= 1) return 0;
  std::size_t prefix = name.find('.');
  if (prefix == std::string_view::npos) prefix = std::min<std::size_t>(4, name.size());
  return computeCrc32(name.data(), static_cast<std::uint32_t>(prefix)) % dataFileCount;
}

std::vector<std::uint64_t> dataFileSums(std::span<const NamedBytes> textures,
                                        std::uint32_t dataFileCount) {
  std::vector<std::uint64_t> sums(dataFileCount, 0);
  for (const NamedBytes& texture : textures) {
    sums[dataFileForName(texture.name, dataFileCount)] += texture.bytes;
  }
  return sums;
}

std::uint32_t fewestDataFiles(std::span<const NamedBytes> textures, std::uint64_t largest,
                              std::uint32_t most) {
  for (std::uint32_t count = 1; count <= most; ++count) {
    const std::vector<std::uint64_t> sums = dataFileSums(textures, count);
    if (std::all_of(sums.begin(), sums.end(), [largest](std::uint64_t n) { return n <= largest; }))
      return count;
  }
  return 0;
}

}  // namespace TextureCache
