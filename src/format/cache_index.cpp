#include "format/cache_index.h"

#include <algorithm>
#include <cstring>

namespace TextureCache {

bool NameLess::operator()(const std::string_view& left, const std::string_view& right) const {
  const std::size_t common = std::min(left.size(), right.size());
  if (common > 0) {
    // memcmp compares as unsigned bytes, whatever the signedness of char.
    const int order = std::memcmp(left.data(), right.data(), common);
    if (order != 0) return order < 0;
  }
  return left.size() < right.size();
}

CacheIndex::CacheIndex(const std::wstring& basePath, std::uint32_t initialFlags,
                       std::uint32_t initialDataFileCount)
    : headerPath(basePath + L".hdr.zib"),
      dataFilePrefix(basePath + L"."),
      flags(initialFlags),
      dataFileCount(initialDataFileCount == 0 ? 1 : initialDataFileCount) {}

std::wstring CacheIndex::dataFilePath(std::uint32_t n) const {
  return dataFilePrefix + std::to_wstring(n) + L".data.zib";
}

}  // namespace TextureCache
