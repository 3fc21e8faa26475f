#ifndef ZIB_TESTS_SUPPORT_READER_CACHE_H
#define ZIB_TESTS_SUPPORT_READER_CACHE_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "format/cache_index.h"
#include "platform/platform.h"
#include "support/cache_builder.h"
#include "support/forwarding_file_system.h"

namespace zib_test {

// Builds caches that carry stored levels, as CacheBuilder does, for the shapes the reader must
// survive: any data-file count (even 0xFFFFFFFF), only the data files that received bytes,
// and blob entries with any codec id and sizes. Data files are assembled in memory and
// written as plain files, the header through the format module.
class StoredLevelCache {
 public:
  StoredLevelCache(const std::wstring& basePath, std::uint32_t dataFileCount = 1,
                   std::uint32_t flags = 0);

  // Appends bytes to data file n; the entry says where they lie, stored as they are.
  TextureCache::BlobEntry addRaw(std::uint32_t n, const std::vector<std::uint8_t>& bytes);
  // Appends `stored` to data file n, described as encoded by codecId into decodedSize bytes.
  TextureCache::BlobEntry addEncoded(std::uint32_t n, std::uint32_t codecId,
                                     const std::vector<std::uint8_t>& stored,
                                     std::uint32_t decodedSize);

  // A texture of the index, fresh on first use.
  TextureCache::TextureEntry& texture(const std::string& name);
  // A texture whose levels are stored raw in data file n.
  void addRawTexture(const std::string& name, std::uint16_t width, std::uint16_t height,
                     const std::vector<std::vector<std::uint8_t>>& levels, std::uint32_t n = 0);
  // A texture whose levels are stored as zlib streams (codec 1) in data file n.
  void addZipTexture(const std::string& name, std::uint16_t width, std::uint16_t height,
                     const std::vector<std::vector<std::uint8_t>>& levels, std::uint32_t n = 0);

  // Writes the header and every data file that received bytes.
  void write();

  TextureCache::CacheIndex& index() { return cacheIndex; }
  std::filesystem::path dataFilePath(std::uint32_t n) const;
  std::filesystem::path headerPath() const;

 private:
  // texture(name) with its shape and data file set; its levels are for the caller to add.
  TextureCache::TextureEntry& levelTexture(const std::string& name, std::uint32_t storage,
                                           std::uint16_t width, std::uint16_t height,
                                           std::uint32_t n);

  TextureCache::CacheIndex cacheIndex;
  std::map<std::uint32_t, std::vector<std::uint8_t>> dataFiles;
};

// prefix followed by n in decimal, such as "t12".
std::string numbered(const std::string& prefix, std::uint32_t n);
// n bytes that differ from those of every other seed.
std::vector<std::uint8_t> patternBytes(std::size_t n, std::uint32_t seed);
// Levels of a halving chain from width x height down to 1 x 1, one byte per pixel.
std::vector<std::vector<std::uint8_t>> halvingChain(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t seed);

// Open descriptors of this process, where the system can tell (Linux: /proc/self/fd).
std::optional<std::size_t> openDescriptorCount();

// Closes every idle stream of the file pool by opening more files than it keeps open. The
// filler files go into `folder`.
void evictPooledStreams(const std::filesystem::path& folder);

// Forwards to the native file system and records every existence query.
class RecordingFileSystem : public ForwardingFileSystem {
 public:
  bool exists(const std::wstring& path) override;

  std::vector<std::wstring> queried() const;

 private:
  mutable std::mutex lock;
  std::vector<std::wstring> existsQueries;
};

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_READER_CACHE_H
