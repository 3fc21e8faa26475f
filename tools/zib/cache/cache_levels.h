#ifndef ZIB_TOOLS_ZIB_CACHE_LEVELS_H
#define ZIB_TOOLS_ZIB_CACHE_LEVELS_H

#include <zib_api/zib_api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zib/cache/blob_check.h"
#include "zib/cache/cache_file.h"

namespace zib_tool {

// One cache opened for fetching levels: its header for what it holds, and the library's
// Reader for the bytes, each level's claimed size checked against its data file before
// memory is taken for it. One thread.
class CacheLevels {
 public:
  // ToolError when there is no cache at `base` or its texture table does not parse.
  explicit CacheLevels(const std::string& base);
  CacheLevels(const CacheLevels&) = delete;
  CacheLevels& operator=(const CacheLevels&) = delete;

  const CacheHeader& header() const { return cache; }
  const std::string& base() const { return cache.base; }
  // The texture's entry, or a ToolError when the cache has no such texture.
  const TextureCache::TextureEntry& texture(const std::string& name) const;

  // Level `level` of the texture into `bytes`; empty when it is delivered, otherwise why not
  // ("level 2 cannot be read from the data files: ...").
  std::optional<std::string> fetch(const std::string& name, const TextureCache::TextureEntry& entry,
                                   std::uint32_t level, std::vector<std::uint8_t>& bytes);

 private:
  CacheHeader cache;
  DataFiles files;
  std::optional<zib_api::Reader> reader;  // opened at the first fetch
};

// "texture 'NAME'", escaped for showing.
std::string textureSubject(const std::string& name);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_CACHE_LEVELS_H
