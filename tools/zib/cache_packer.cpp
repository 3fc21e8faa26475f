#include "zib/cache_packer.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "api/byte_buffer.h"
#include "format/header.h"
#include "format/package_record.h"
#include "storage/codec.h"
#include "zib/cache_file.h"
#include "zib/tool_error.h"
#include "zib/wide_path.h"

namespace zib_tool {

using TextureCache::ByteBuffer;

std::string temporaryName(const std::string& fileName) { return fileName + ".partial"; }

std::uint32_t dataFileForName(const std::string& name, std::uint32_t dataFileCount) {
  if (dataFileCount <= 1) return 0;
  std::size_t prefix = name.find('.');
  if (prefix == std::string::npos) prefix = std::min<std::size_t>(4, name.size());
  return TextureCache::computeCrc32(name.data(), static_cast<std::uint32_t>(prefix)) %
         dataFileCount;
}

// Packed textures carry no links: the cache holds no packages for them to name.
CachePacker::CachePacker(std::string basePath, std::uint32_t dataFileCount, bool encode)
    : base(std::move(basePath)),
      encodeLevels(encode),
      index(widePathOrFail(base), 0, dataFileCount) {
  // Every data file exists, even one no texture lands in, so a reader finds them all.
  for (std::uint32_t n = 0; n < dataFileCount; ++n) {
    const std::string name = temporaryName(dataFileName(base, n));
    auto file = std::make_unique<TextureCache::PooledFile>(widePathOrFail(name), false);
    const bool opened = file->isOpen();
    dataFiles.push_back(std::move(file));
    if (!opened) fail(name, "cannot be created");
  }
}

CachePacker::~CachePacker() {
  if (!committed) removeTemporaries();
}

void CachePacker::removeTemporaries() {
  dataFiles.clear();  // closes them first: a held file cannot be removed everywhere
  std::error_code ignored;
  for (std::uint32_t n = 0; n < index.dataFileCount; ++n) {
    std::filesystem::remove(temporaryName(dataFileName(base, n)), ignored);
  }
  std::filesystem::remove(temporaryName(headerFileName(base)), ignored);
}

std::uint32_t CachePacker::store(std::uint32_t n, const std::uint8_t* bytes, std::uint32_t length) {
  std::uint32_t offset = 0;
  if (!dataFiles[n]->append(bytes, length, offset)) {
    fail(temporaryName(dataFileName(base, n)),
         "cannot be written (a data file ends below 4 GiB; more --data-files may help)");
  }
  stored += length;
  return offset;
}

void CachePacker::add(const std::string& name, const TextureImage& texture) {
  TextureCache::TextureEntry entry;
  entry.format = texture.format;
  entry.storage = encodeLevels ? TextureCache::Encoded : TextureCache::Raw;
  entry.width = static_cast<std::uint16_t>(texture.width);
  entry.height = static_cast<std::uint16_t>(texture.height);
  entry.dataFileIndex = dataFileForName(name, index.dataFileCount);
  for (const auto& level : texture.levels) {
    TextureCache::BlobEntry blob;
    blob.decodedSize = static_cast<std::uint32_t>(level.size());
    if (encodeLevels) {
      ByteBuffer input(const_cast<std::uint8_t*>(level.data()), blob.decodedSize);
      ByteBuffer output;
      TextureCache::Codec* zip = TextureCache::codecById(TextureCache::kZipCodecId);
      if (zip == nullptr || !zip->encode(input, output, 0, 0, 0, 0)) {
        fail(name, "a level cannot be compressed");
      }
      blob.codecId = TextureCache::kZipCodecId;
      blob.storedSize = output.size();
      blob.offset = store(entry.dataFileIndex, output.data(), output.size());
    } else {
      blob.storedSize = blob.decodedSize;
      blob.offset = store(entry.dataFileIndex, level.data(), blob.decodedSize);
    }
    entry.mipLevels.push_back(blob);
    decoded += blob.decodedSize;
    ++levels;
  }
  index.textures[name] = std::move(entry);
}

void CachePacker::commit() {
  for (std::uint32_t n = 0; n < index.dataFileCount; ++n) {
    if (!dataFiles[n]->syncToDisk())
      fail(temporaryName(dataFileName(base, n)), "cannot be written");
  }
  dataFiles.clear();

  const std::string header = headerFileName(base);
  std::vector<TextureCache::PackageRecord> noPackages;
  TextureCache::ImageInputTable noImageInputs;
  if (!TextureCache::writeHeader(widePathOrFail(temporaryName(header)), index, noPackages,
                                 noImageInputs)) {
    fail(temporaryName(header), "cannot be written");
  }
  std::error_code error;
  for (std::uint32_t n = 0; n <= index.dataFileCount; ++n) {
    const std::string target = n < index.dataFileCount ? dataFileName(base, n) : header;
    std::filesystem::rename(temporaryName(target), target, error);
    if (error) fail(target, "cannot be put in place: " + error.message());
  }
  committed = true;
}

}  // namespace zib_tool
