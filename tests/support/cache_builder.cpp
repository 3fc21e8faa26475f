/*
 * Builds a texture cache for tests: the bytes of the data files gather in memory in dataFiles, the
 * entries that point into them in cacheIndex, and write puts both on disk. Each add method appends
 * the bytes first, because a blob's offset is the length its data file had before the append.
 * Nothing reaches the disk before write, so a test may still change an entry through the reference
 * it was given.
 */
#include "support/cache_builder.h"

#include <zlib.h>

#include <stdexcept>

#include "format/header.h"
#include "storage/codec.h"
#include "support/temp_dir.h"
#include "writer/header_file.h"

namespace zib_test {

using TextureCache::BlobEntry;
using TextureCache::TextureEntry;

// The count is only what the index claims: appendData never adjusts it, so it may differ from the
// number of files that hold bytes.
CacheBuilder::CacheBuilder(const std::wstring& basePath, std::uint32_t dataFileCount,
                           std::uint32_t flags)
    : cacheIndex(basePath, flags, 1) {
  // The index turns a count of 0 into 1; a test cache may claim any count.
  cacheIndex.dataFileCount = dataFileCount;
}

std::uint32_t CacheBuilder::appendData(std::uint32_t dataFile, const Bytes& bytes) {
  Bytes& file = dataFiles[dataFile];
  // Taken before the insert: after a first blob of 10 bytes at offset 0, the next one starts at
  // 10, with no padding between them.
  const auto offset = static_cast<std::uint32_t>(file.size());
  file.insert(file.end(), bytes.begin(), bytes.end());
  return offset;
}

BlobEntry CacheBuilder::addRaw(std::uint32_t n, const Bytes& bytes) {
  BlobEntry blob;
  blob.storedSize = static_cast<std::uint32_t>(bytes.size());
  blob.decodedSize = blob.storedSize;
  blob.offset = appendData(n, bytes);
  return blob;
}

// The stored bytes go in as given, neither compressed nor checked, so a test can pair them with a
// codec or decoded size that does not match.
BlobEntry CacheBuilder::addEncoded(std::uint32_t n, std::uint32_t codecId, const Bytes& stored,
                                   std::uint32_t decodedSize) {
  BlobEntry blob = addRaw(n, stored);
  blob.codecId = codecId;
  blob.decodedSize = decodedSize;
  return blob;
}

TextureEntry& CacheBuilder::addTexture(const std::string& name, std::uint16_t width,
                                       std::uint16_t height, const std::vector<Bytes>& levels,
                                       TextureCache::StorageKind storage, std::uint32_t dataFile) {
  TextureEntry entry;
  entry.format = zib_api::FormatRGBA8;
  entry.storage = storage;
  entry.width = width;
  entry.height = height;
  entry.dataFileIndex = dataFile;
  for (const Bytes& level : levels) {
    // An encoded level records its size before compression as decodedSize, while storedSize comes
    // from the compressed bytes.
    entry.mipLevels.push_back(storage == TextureCache::Encoded
                                  ? addEncoded(dataFile, TextureCache::kZipCodecId,
                                               zlibCompress(level),
                                               static_cast<std::uint32_t>(level.size()))
                                  : addRaw(dataFile, level));
  }
  // Assigning the whole entry replaces an earlier texture of that name, levels included, though
  // the earlier bytes stay in the data file.
  TextureEntry& slot = TextureCache::findOrInsert(cacheIndex.textures, name);
  slot = entry;
  return slot;
}

TextureEntry& CacheBuilder::texture(const std::string& name) { return cacheIndex.textures[name]; }

// Leaves the format and any existing levels alone, so adding twice under one name appends: two
// calls with 3 levels each leave 6. addTexture starts from a fresh entry instead.
TextureEntry& CacheBuilder::levelTexture(const std::string& name, std::uint32_t storage,
                                         std::uint16_t width, std::uint16_t height,
                                         std::uint32_t n) {
  TextureEntry& entry = texture(name);
  entry.storage = storage;
  entry.width = width;
  entry.height = height;
  entry.dataFileIndex = n;
  return entry;
}

void CacheBuilder::addRawTexture(const std::string& name, std::uint16_t width, std::uint16_t height,
                                 const std::vector<Bytes>& levels, std::uint32_t n) {
  TextureEntry& entry = levelTexture(name, TextureCache::Raw, width, height, n);
  for (const Bytes& level : levels) entry.mipLevels.push_back(addRaw(n, level));
}

void CacheBuilder::addZipTexture(const std::string& name, std::uint16_t width, std::uint16_t height,
                                 const std::vector<Bytes>& levels, std::uint32_t n) {
  TextureEntry& entry = levelTexture(name, TextureCache::Encoded, width, height, n);
  for (const Bytes& level : levels) {
    entry.mipLevels.push_back(addEncoded(n, TextureCache::kZipCodecId, zlibCompress(level),
                                         static_cast<std::uint32_t>(level.size())));
  }
}

const Bytes& CacheBuilder::dataFile(std::uint32_t n) const {
  // Shared by every number without bytes, so the returned reference stays valid and the lookup
  // adds no entry to dataFiles.
  static const Bytes none;
  const auto found = dataFiles.find(n);
  return found == dataFiles.end() ? none : found->second;
}

std::filesystem::path CacheBuilder::dataFilePath(std::uint32_t n) const {
  return std::filesystem::path(cacheIndex.dataFilePath(n));
}

std::filesystem::path CacheBuilder::headerPath() const {
  return std::filesystem::path(cacheIndex.headerPath);
}

bool CacheBuilder::write(WrittenDataFiles which) {
  if (which == WrittenDataFiles::All) {
    std::uint64_t end = cacheIndex.dataFileCount;
    // The last key is the highest file number. With a count of 2 and bytes only in file 4, end is
    // 5, and files 0 to 3 are written empty. The sum is 64-bit because the highest 32-bit number
    // plus one would wrap to 0.
    if (!dataFiles.empty()) end = std::max<std::uint64_t>(end, dataFiles.rbegin()->first + 1ull);
    for (std::uint64_t n = 0; n < end; ++n) {
      const auto number = static_cast<std::uint32_t>(n);
      writeFileBytes(dataFilePath(number), dataFile(number));
    }
  } else {
    // Files without an entry are not created, which lets a test have the index claim a data file
    // that this call did not write.
    for (const auto& [n, bytes] : dataFiles) writeFileBytes(dataFilePath(n), bytes);
  }
  // The header writer makes only new files: an earlier header goes first.
  std::error_code ignored;
  // A failed removal is not reported here; the result returned is that of the header write alone.
  std::filesystem::remove(headerPath(), ignored);
  return TextureCache::writeHeaderFile(cacheIndex.headerPath, cacheIndex, packages, images);
}

Bytes zlibCompress(const Bytes& plain) {
  // compressBound gives the worst case, so the buffer cannot be too small. compress then sets
  // length to the size really used, and the buffer is cut to it. Even empty input gives a few
  // bytes of stream.
  uLongf length = compressBound(static_cast<uLong>(plain.size()));
  Bytes packed(length);
  if (compress(packed.data(), &length, plain.data(), static_cast<uLong>(plain.size())) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  packed.resize(length);
  return packed;
}

}  // namespace zib_test
