#include "support/cache_builder.h"

#include <zlib.h>

#include <filesystem>
#include <stdexcept>

#include "format/header.h"
#include "storage/codec.h"
#include "support/temp_dir.h"

namespace zib_test {

CacheBuilder::CacheBuilder(const std::wstring& basePath, std::uint32_t dataFileCount,
                           std::uint32_t flags)
    : cacheIndex(basePath, flags, dataFileCount), dataFiles(cacheIndex.dataFileCount) {}

std::uint32_t CacheBuilder::appendData(std::uint32_t dataFile, const Bytes& bytes) {
  if (dataFile >= dataFiles.size()) dataFiles.resize(dataFile + 1);
  Bytes& file = dataFiles[dataFile];
  const auto offset = static_cast<std::uint32_t>(file.size());
  file.insert(file.end(), bytes.begin(), bytes.end());
  return offset;
}

TextureCache::TextureEntry& CacheBuilder::addTexture(const std::string& name, std::uint16_t width,
                                                     std::uint16_t height,
                                                     const std::vector<Bytes>& levels,
                                                     TextureCache::StorageKind storage,
                                                     std::uint32_t dataFile) {
  TextureCache::TextureEntry entry;
  entry.format = zib_api::FormatRGBA8;
  entry.storage = storage;
  entry.width = width;
  entry.height = height;
  entry.dataFileIndex = dataFile;
  for (const Bytes& level : levels) {
    TextureCache::BlobEntry blob;
    blob.decodedSize = static_cast<std::uint32_t>(level.size());
    if (storage == TextureCache::Encoded) {
      const Bytes packed = zlibCompress(level);
      blob.codecId = TextureCache::kZipCodecId;
      blob.storedSize = static_cast<std::uint32_t>(packed.size());
      blob.offset = appendData(dataFile, packed);
    } else {
      blob.storedSize = blob.decodedSize;
      blob.offset = appendData(dataFile, level);
    }
    entry.mipLevels.push_back(blob);
  }
  TextureCache::TextureEntry& slot = TextureCache::findOrInsert(cacheIndex.textures, name);
  slot = entry;
  return slot;
}

bool CacheBuilder::write() {
  for (std::uint32_t n = 0; n < dataFiles.size(); ++n) {
    writeFileBytes(std::filesystem::path(cacheIndex.dataFilePath(n)), dataFiles[n]);
  }
  return TextureCache::writeHeader(cacheIndex.headerPath, cacheIndex, packages, images);
}

Bytes zlibCompress(const Bytes& plain) {
  uLongf length = compressBound(static_cast<uLong>(plain.size()));
  Bytes packed(length);
  if (compress(packed.data(), &length, plain.data(), static_cast<uLong>(plain.size())) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  packed.resize(length);
  return packed;
}

}  // namespace zib_test
