#ifndef ZIB_TESTS_SUPPORT_CACHE_BUILDER_H
#define ZIB_TESTS_SUPPORT_CACHE_BUILDER_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "format/cache_index.h"
#include "format/package_record.h"

namespace zib_test {

using Bytes = std::vector<std::uint8_t>;

// Which data files CacheBuilder::write puts on disk: 0 .. dataFileCount - 1, empty ones too;
// or only those that received bytes, for the shapes a reader must survive (a data file left
// out, a count no disk could hold).
enum class WrittenDataFiles { All, WithBytes };

// Builds a cache with stored mip levels, which the library's own writer never makes: level
// bytes go into data files held in memory (raw, or encoded by any codec id), texture entries
// point at them, and write() puts the data files on disk and the header through the library's
// writeHeaderFile. The data-file count is kept exactly as given, even 0 or 0xFFFFFFFF.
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
  // level entries point at them, replacing one of that name. Raw stores the bytes as they
  // are; Encoded compresses each level with zlib. The returned entry may still be changed
  // before write().
  TextureCache::TextureEntry& addTexture(const std::string& name, std::uint16_t width,
                                         std::uint16_t height, const std::vector<Bytes>& levels,
                                         TextureCache::StorageKind storage = TextureCache::Raw,
                                         std::uint32_t dataFile = 0);
  // Appends bytes to a data file as they are; returns where they begin.
  std::uint32_t appendData(std::uint32_t dataFile, const Bytes& bytes);

  // Appends bytes to data file n; the entry says where they lie, stored as they are.
  TextureCache::BlobEntry addRaw(std::uint32_t n, const Bytes& bytes);
  // Appends `stored` to data file n, described as encoded by codecId into decodedSize bytes.
  TextureCache::BlobEntry addEncoded(std::uint32_t n, std::uint32_t codecId, const Bytes& stored,
                                     std::uint32_t decodedSize);
  // A texture of the index, fresh on first use (format unknown, storage unset).
  TextureCache::TextureEntry& texture(const std::string& name);
  // Levels appended to texture(name), stored raw, or as zlib streams (codec 1), in data
  // file n; the texture takes that shape, storage and data file.
  void addRawTexture(const std::string& name, std::uint16_t width, std::uint16_t height,
                     const std::vector<Bytes>& levels, std::uint32_t n = 0);
  void addZipTexture(const std::string& name, std::uint16_t width, std::uint16_t height,
                     const std::vector<Bytes>& levels, std::uint32_t n = 0);

  TextureCache::CacheIndex& index() { return cacheIndex; }
  std::vector<TextureCache::PackageRecord>& packageRecords() { return packages; }
  TextureCache::ImageInputTable& imageInputs() { return images; }
  // The bytes of data file n so far (none yet: empty).
  const Bytes& dataFile(std::uint32_t n) const;
  std::filesystem::path dataFilePath(std::uint32_t n) const;
  std::filesystem::path headerPath() const;

  // Writes the data files, then the header. False when the header could not be written.
  bool write(WrittenDataFiles which = WrittenDataFiles::All);

 private:
  // texture(name) with its shape and data file set; its levels are for the caller to add.
  TextureCache::TextureEntry& levelTexture(const std::string& name, std::uint32_t storage,
                                           std::uint16_t width, std::uint16_t height,
                                           std::uint32_t n);

  TextureCache::CacheIndex cacheIndex;
  std::vector<TextureCache::PackageRecord> packages;
  TextureCache::ImageInputTable images;
  std::map<std::uint32_t, Bytes> dataFiles;
};

// zlib's one-call compression at the default level: codec 1's stored form.
Bytes zlibCompress(const Bytes& plain);

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_CACHE_BUILDER_H
