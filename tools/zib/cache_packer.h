#ifndef ZIB_TOOLS_ZIB_CACHE_PACKER_H
#define ZIB_TOOLS_ZIB_CACHE_PACKER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/cache_index.h"
#include "storage/file_pool.h"
#include "zib/texture_image.h"

namespace zib_tool {

// Builds one cache with stored levels under temporary names ("....partial") and moves it
// into place only in commit(): until then no file of the cache's own names is touched, and
// if the packer goes without a commit every temporary file is removed again. Owns the
// temporary data files' PooledFiles. One thread.
class CachePacker {
 public:
  // `encode`: levels are stored zlib-compressed (Encoded, codec 1) instead of Raw.
  CachePacker(std::string basePath, std::uint32_t dataFileCount, bool encode);
  ~CachePacker();
  CachePacker(const CachePacker&) = delete;
  CachePacker& operator=(const CachePacker&) = delete;

  // Appends the texture's levels to its data file and records its entry. A ToolError when a
  // data file cannot be written or would pass the 32-bit offsets.
  void add(const std::string& name, const TextureImage& texture);
  // Closes the data files, writes the header, then renames the data files and last the
  // header into place (so a reader never sees the new header before its data).
  void commit();

  std::uint32_t levelCount() const { return levels; }
  std::uint64_t storedBytes() const { return stored; }
  std::uint64_t decodedBytes() const { return decoded; }

 private:
  std::uint32_t store(std::uint32_t n, const std::uint8_t* bytes, std::uint32_t length);
  void removeTemporaries();

  const std::string base;
  const bool encodeLevels;
  TextureCache::CacheIndex index;
  std::vector<std::unique_ptr<TextureCache::PooledFile>> dataFiles;
  bool committed = false;
  std::uint32_t levels = 0;
  std::uint64_t stored = 0;
  std::uint64_t decoded = 0;
};

// The data file a texture's levels go to: the CRC-32 of the name up to its first '.' (or of
// its first four bytes when it has none), modulo the count, as packages are spread.
std::uint32_t dataFileForName(const std::string& name, std::uint32_t dataFileCount);

// The temporary name a cache file is written under before it is renamed into place.
std::string temporaryName(const std::string& fileName);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_CACHE_PACKER_H
