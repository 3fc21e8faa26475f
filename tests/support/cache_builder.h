#ifndef ZIB_TESTS_SUPPORT_CACHE_BUILDER_H
#define ZIB_TESTS_SUPPORT_CACHE_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "format/cache_index.h"
#include "format/package_record.h"

namespace zib_test {

using Bytes = std::vector<std::uint8_t>;

// Builds a cache with stored mip levels, which the library's own writer never makes: level
// bytes go into data files held in memory (raw, or zlib-compressed under codec 1), texture
// entries point at them, and write() puts every data file on disk followed by the header,
// written through the library's writeHeader.
//
//   CacheBuilder cache(path("c"), 2);
//   cache.addTexture("brick", 8, 8, {Bytes(256, 1), Bytes(64, 2)});
//   cache.addTexture("moss", 4, 4, {Bytes(64, 3)}, TextureCache::Encoded, 1);
//   ASSERT_TRUE(cache.write());
class CacheBuilder {
 public:
  // flags FlagTextureLinks, as the library's writer sets them.
  explicit CacheBuilder(const std::wstring& basePath, std::uint32_t dataFileCount = 1,
                        std::uint32_t flags = TextureCache::FlagTextureLinks);

  // Appends each level to data file `dataFile` and records a texture (format RGBA8) whose
  // level entries point at them. Raw stores the bytes as they are; Encoded compresses each
  // level with zlib. The returned entry may still be changed before write().
  TextureCache::TextureEntry& addTexture(const std::string& name, std::uint16_t width,
                                         std::uint16_t height, const std::vector<Bytes>& levels,
                                         TextureCache::StorageKind storage = TextureCache::Raw,
                                         std::uint32_t dataFile = 0);
  // Appends bytes to a data file as they are; returns where they begin.
  std::uint32_t appendData(std::uint32_t dataFile, const Bytes& bytes);

  TextureCache::CacheIndex& index() { return cacheIndex; }
  std::vector<TextureCache::PackageRecord>& packageRecords() { return packages; }
  TextureCache::ImageInputTable& imageInputs() { return images; }
  const Bytes& dataFile(std::uint32_t n) { return dataFiles.at(n); }

  // Writes data files 0 .. dataFileCount - 1 (empty ones too), then the header.
  bool write();

 private:
  TextureCache::CacheIndex cacheIndex;
  std::vector<TextureCache::PackageRecord> packages;
  TextureCache::ImageInputTable images;
  std::vector<Bytes> dataFiles;
};

// zlib's one-call compression at the default level: codec 1's stored form.
Bytes zlibCompress(const Bytes& plain);

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_CACHE_BUILDER_H
