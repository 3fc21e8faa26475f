#include "support/reader_cache.h"

#include <gtest/gtest.h>

#include <memory>

#include "format/header.h"
#include "format/package_record.h"
#include "storage/codec.h"
#include "storage/file_pool.h"
#include "support/temp_dir.h"

namespace zib_test {

using TextureCache::BlobEntry;
using TextureCache::TextureEntry;

StoredLevelCache::StoredLevelCache(const std::wstring& basePath, std::uint32_t dataFileCount,
                                   std::uint32_t flags)
    : cacheIndex(basePath, flags, 1) {
  // The index turns a count of 0 into 1; a test cache may claim any count.
  cacheIndex.dataFileCount = dataFileCount;
}

BlobEntry StoredLevelCache::addRaw(std::uint32_t n, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t>& file = dataFiles[n];
  BlobEntry blob;
  blob.offset = static_cast<std::uint32_t>(file.size());
  blob.storedSize = static_cast<std::uint32_t>(bytes.size());
  blob.decodedSize = blob.storedSize;
  file.insert(file.end(), bytes.begin(), bytes.end());
  return blob;
}

BlobEntry StoredLevelCache::addEncoded(std::uint32_t n, std::uint32_t codecId,
                                       const std::vector<std::uint8_t>& stored,
                                       std::uint32_t decodedSize) {
  BlobEntry blob = addRaw(n, stored);
  blob.codecId = codecId;
  blob.decodedSize = decodedSize;
  return blob;
}

TextureEntry& StoredLevelCache::texture(const std::string& name) {
  return cacheIndex.textures[name];
}

TextureEntry& StoredLevelCache::levelTexture(const std::string& name, std::uint32_t storage,
                                             std::uint16_t width, std::uint16_t height,
                                             std::uint32_t n) {
  TextureEntry& entry = texture(name);
  entry.storage = storage;
  entry.width = width;
  entry.height = height;
  entry.dataFileIndex = n;
  return entry;
}

void StoredLevelCache::addRawTexture(const std::string& name, std::uint16_t width,
                                     std::uint16_t height,
                                     const std::vector<std::vector<std::uint8_t>>& levels,
                                     std::uint32_t n) {
  TextureEntry& entry = levelTexture(name, TextureCache::Raw, width, height, n);
  for (const auto& level : levels) entry.mipLevels.push_back(addRaw(n, level));
}

void StoredLevelCache::addZipTexture(const std::string& name, std::uint16_t width,
                                     std::uint16_t height,
                                     const std::vector<std::vector<std::uint8_t>>& levels,
                                     std::uint32_t n) {
  TextureEntry& entry = levelTexture(name, TextureCache::Encoded, width, height, n);
  for (const auto& level : levels) {
    entry.mipLevels.push_back(addEncoded(n, TextureCache::kZipCodecId, zlibCompress(level),
                                         static_cast<std::uint32_t>(level.size())));
  }
}

void StoredLevelCache::write() {
  std::vector<TextureCache::PackageRecord> packageRecords;
  TextureCache::ImageInputTable imageInputs;
  ASSERT_TRUE(
      TextureCache::writeHeader(cacheIndex.headerPath, cacheIndex, packageRecords, imageInputs));
  for (const auto& [n, bytes] : dataFiles) writeFileBytes(dataFilePath(n), bytes);
}

std::filesystem::path StoredLevelCache::dataFilePath(std::uint32_t n) const {
  return std::filesystem::path(cacheIndex.dataFilePath(n));
}

std::filesystem::path StoredLevelCache::headerPath() const {
  return std::filesystem::path(cacheIndex.headerPath);
}

std::string numbered(const std::string& prefix, std::uint32_t n) {
  // Appending, not "literal" + string: GCC 12 warns falsely about the latter at -O2.
  std::string text = prefix;
  text += std::to_string(n);
  return text;
}

std::vector<std::uint8_t> patternBytes(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(n);
  std::uint32_t state = seed * 2654435761u + 0x9E3779B9u;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

std::vector<std::vector<std::uint8_t>> halvingChain(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t seed) {
  std::vector<std::vector<std::uint8_t>> levels;
  for (;;) {
    levels.push_back(patternBytes(std::size_t{width} * height, seed++));
    if (width == 1 && height == 1) break;
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
  return levels;
}

std::optional<std::size_t> openDescriptorCount() {
#if defined(__linux__)
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  if (error) return std::nullopt;
  return count;
#else
  return std::nullopt;
#endif
}

void evictPooledStreams(const std::filesystem::path& folder) {
  std::vector<std::unique_ptr<TextureCache::PooledFile>> fillers;
  for (std::uint32_t i = 0; i <= TextureCache::FilePool::kMaxOpenStreams; ++i) {
    const auto file = folder / numbered("evict_", i);
    writeFileBytes(file, {1});
    fillers.push_back(std::make_unique<TextureCache::PooledFile>(file.wstring(), true));
  }
}

bool RecordingFileSystem::exists(const std::wstring& path) {
  {
    std::lock_guard<std::mutex> guard(lock);
    existsQueries.push_back(path);
  }
  return ForwardingFileSystem::exists(path);
}

std::vector<std::wstring> RecordingFileSystem::queried() const {
  std::lock_guard<std::mutex> guard(lock);
  return existsQueries;
}

}  // namespace zib_test
