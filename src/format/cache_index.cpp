#include "format/cache_index.h"

#include <algorithm>
#include <cstring>

#include "storage/codec.h"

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

}  // namespace TextureCache
