#include "generated_cache.h"

#include <zlib.h>

#include <cstdio>
#include <memory>

#include "format/cache_index.h"
#include "format/header.h"
#include "format/package_record.h"
#include "writer/header_file.h"

namespace zib_bench {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::string textureNameOf(std::uint32_t texture) {
  char text[32];
  std::snprintf(text, sizeof text, "textures/t%06u", texture);
  return text;
}

void fillLevel(std::uint32_t texture, std::uint32_t level, std::uint32_t levelDimension,
               std::uint32_t bytesPerPixel, std::span<std::uint8_t> out) {
  std::uint32_t noise = texture * 2654435761u + level * 40503u + 1u;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto pixel = static_cast<std::uint32_t>(i / bytesPerPixel);
    const auto channel = static_cast<std::uint32_t>(i % bytesPerPixel);
    const std::uint32_t x = pixel % levelDimension;
    const std::uint32_t y = pixel / levelDimension;
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    const std::uint32_t grain = (noise & 15u) == 0 ? 1u : 0u;
    const std::uint32_t value = x * (channel + 1) / 8 + y * (4 - channel) / 8 + texture + grain;
    out[i] = static_cast<std::uint8_t>(value);
  }
}

std::vector<std::uint8_t> zlibCompress(std::span<const std::uint8_t> bytes) {
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<std::uint8_t> stream(length);
  if (compress(stream.data(), &length, bytes.data(), static_cast<uLong>(bytes.size())) != Z_OK) {
    return {};
  }
  stream.resize(length);
  return stream;
}

std::filesystem::path GeneratedCache::dataFilePath(std::uint32_t n) const {
  return base.string() + "." + std::to_string(n) + ".data.zib";
}

std::uint32_t GeneratedCache::levelSize(std::uint32_t level) const {
  const std::uint32_t side = levelDimension(level);
  return side * side * cacheShape.bytesPerPixel;
}

bool GeneratedCache::build(const std::filesystem::path& basePath, const CacheShape& shape) {
  cacheShape = shape;
  base = basePath;
  levels = 0;
  for (std::uint32_t side = shape.dimension; side > 0; side >>= 1) ++levels;
  names.clear();
  places.assign(static_cast<std::size_t>(shape.textureCount) * levels, LevelPlace{});

  std::vector<File> files;
  std::vector<std::uint32_t> fileLengths(shape.dataFileCount, 0);
  if (shape.writeDataFiles) {
    for (std::uint32_t n = 0; n < shape.dataFileCount; ++n) {
      files.emplace_back(std::fopen(dataFilePath(n).c_str(), "wb"));
      if (!files.back()) return false;
    }
  }

  TextureCache::CacheIndex index(basePath.wstring(), 0, shape.dataFileCount);
  std::vector<std::uint8_t> level;
  for (std::uint32_t t = 0; t < shape.textureCount; ++t) {
    names.push_back(textureNameOf(t));
    TextureCache::TextureEntry entry;
    entry.format = zib_api::FormatRGBA8;
    entry.storage = shape.encoded ? TextureCache::Encoded : TextureCache::Raw;
    entry.width = static_cast<std::uint16_t>(shape.dimension);
    entry.height = static_cast<std::uint16_t>(shape.dimension);
    entry.dataFileIndex = t % shape.dataFileCount;
    for (std::uint32_t l = 0; l < levels; ++l) {
      LevelPlace& where = places[t * levels + l];
      where.dataFile = entry.dataFileIndex;
      where.decodedSize = levelSize(l);
      where.storedSize = where.decodedSize;
      level.resize(where.decodedSize);
      std::vector<std::uint8_t> stream;
      if (shape.writeDataFiles || shape.encoded) {
        fillLevel(t, l, levelDimension(l), shape.bytesPerPixel, level);
      }
      if (shape.encoded) {
        stream = zlibCompress(level);
        if (stream.empty()) return false;
        where.storedSize = static_cast<std::uint32_t>(stream.size());
      }
      where.offset = fileLengths[where.dataFile];
      fileLengths[where.dataFile] += where.storedSize;
      if (shape.writeDataFiles) {
        const auto& bytes = shape.encoded ? stream : level;
        if (std::fwrite(bytes.data(), 1, bytes.size(), files[where.dataFile].get()) !=
            bytes.size()) {
          return false;
        }
      }
      TextureCache::BlobEntry blob;
      blob.codecId = shape.encoded ? 1u : 0u;
      blob.offset = where.offset;
      blob.storedSize = shape.encoded ? where.storedSize : 0u;
      blob.decodedSize = where.decodedSize;
      entry.mipLevels.push_back(blob);
    }
    index.textures.emplace(names.back(), std::move(entry));
  }
  for (auto& file : files) {
    if (std::fclose(file.release()) != 0) return false;
  }

  std::vector<TextureCache::PackageRecord> records;
  TextureCache::ImageInputTable imageInputs;
  // The header writer creates its file new: a header of an earlier run goes first.
  std::error_code gone;
  std::filesystem::remove(basePath.string() + ".hdr.zib", gone);
  if (!TextureCache::writeHeaderFile(index.headerPath, index, records, imageInputs)) return false;
  std::error_code error;
  headerSize = std::filesystem::file_size(basePath.string() + ".hdr.zib", error);
  return !error;
}

}  // namespace zib_bench
