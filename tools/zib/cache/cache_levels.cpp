#include "zib/cache/cache_levels.h"

#include "zib/cache/cache_names.h"
#include "zib/files/wide_path.h"
#include "zib/text/text_escape.h"
#include "zib/tool_error.h"

namespace zib_tool {

std::string textureSubject(const std::string& name) {
  return "texture '" + displayName(name) + "'";
}

CacheLevels::CacheLevels(const std::string& base) : cache(base), files(base) {
  loadCacheHeader(cache);
  if (cache.state == HeaderState::Malformed) {
    fail(displayPath(headerFileName(base)),
         cache.fileBytes == 0 ? "the header file is empty"
                              : "malformed header: the texture table does not parse");
  }
}

const TextureCache::TextureEntry& CacheLevels::texture(const std::string& name) const {
  const auto found = cache.index.textures.find(name);
  if (found == cache.index.textures.end()) {
    fail(displayPath(cache.base), "no " + textureSubject(name));
  }
  return found->second;
}

std::optional<std::string> CacheLevels::fetch(const std::string& name,
                                              const TextureCache::TextureEntry& entry,
                                              std::uint32_t level,
                                              std::vector<std::uint8_t>& bytes) {
  const std::string what = "level " + std::to_string(level);
  if (entry.storage != TextureCache::Raw && entry.storage != TextureCache::Encoded) {
    return "stores no level bytes (storage " + storageName(entry.storage) + ")";
  }
  if (level >= entry.mipLevels.size()) {
    return "has no " + what + " (it has " + std::to_string(entry.mipLevels.size()) + ")";
  }
  if (name.find('\0') != std::string::npos) {
    return what +
           " cannot be asked for: the name holds a 0 byte, which the Reader's C-string "
           "names cannot carry";
  }
  // The level's claimed size is only believed once its stored bytes are known to be there.
  const std::string unreadable = what + " cannot be read from the data files";
  const TextureCache::BlobEntry& blob = entry.mipLevels[level];
  const std::uint32_t n = entry.dataFileIndex;
  if (n >= cache.index.dataFileCount || !files.exists(n)) {
    return unreadable + ": data file " + std::to_string(n) + " is missing (see 'zib verify')";
  }
  if (auto wrong = untrustedBlob(files, n, blob, levelUse(entry))) {
    return unreadable + ": " + *wrong + " (see 'zib verify')";
  }
  if (!reader) reader.emplace(widePathOrFail(cache.base).c_str());
  // The Reader opened the header again: it must know the level as the checks above did.
  if (reader->levelSize(name.c_str(), level) != blob.decodedSize) {
    return unreadable + ": the cache changed while it was being read";
  }
  bytes.assign(blob.decodedSize, 0);
  // An empty level still needs a buffer to be delivered into: the Reader refuses none.
  char none = 0;
  char* buffer = bytes.empty() ? &none : reinterpret_cast<char*>(bytes.data());
  if (!reader->getMipLevel(name.c_str(), level, buffer, blob.decodedSize)) {
    bytes.clear();
    return unreadable + " (see 'zib verify')";
  }
  return std::nullopt;
}

}  // namespace zib_tool
