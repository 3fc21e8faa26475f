// Caches with stored mip levels, made for measuring. The library's Writer stores no levels,
// so these are built from the index records and the header writer, with the data files
// written here directly. Level bytes are a function of (texture, level), so any reader's
// bytes can be checked without keeping a copy.
#ifndef ZIB_BENCH_COMMON_GENERATED_CACHE_H
#define ZIB_BENCH_COMMON_GENERATED_CACHE_H

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zib_bench {

struct CacheShape {
  std::uint32_t textureCount = 512;
  std::uint32_t dimension = 256;  // level 0 is dimension x dimension, halving down to 1 x 1
  std::uint32_t bytesPerPixel = 4;
  std::uint32_t dataFileCount = 4;  // texture t lives in data file t % dataFileCount
  bool encoded = false;             // every level a zlib stream (codec 1) rather than Raw
  bool writeDataFiles = true;       // false: the header only, for measuring the index
};

// Where one level's bytes lie.
struct LevelPlace {
  std::uint32_t dataFile = 0;
  std::uint32_t offset = 0;
  std::uint32_t storedSize = 0;
  std::uint32_t decodedSize = 0;
};

class GeneratedCache {
 public:
  // Writes BASE.hdr.zib and BASE.N.data.zib. Needs the library loaded (the header goes
  // through the file pool). Returns false when a file could not be written.
  bool build(const std::filesystem::path& basePath, const CacheShape& shape);

  const CacheShape& shape() const { return cacheShape; }
  const std::filesystem::path& basePath() const { return base; }
  std::filesystem::path dataFilePath(std::uint32_t n) const;
  std::uint32_t levelCount() const { return levels; }
  std::uint32_t levelDimension(std::uint32_t level) const { return cacheShape.dimension >> level; }
  std::uint32_t levelSize(std::uint32_t level) const;
  const std::string& textureName(std::uint32_t texture) const { return names[texture]; }
  const LevelPlace& place(std::uint32_t texture, std::uint32_t level) const {
    return places[texture * levels + level];
  }
  std::uint64_t headerBytes() const { return headerSize; }

 private:
  CacheShape cacheShape;
  std::filesystem::path base;
  std::uint32_t levels = 0;
  std::vector<std::string> names;
  std::vector<LevelPlace> places;
  std::uint64_t headerSize = 0;
};

// Deterministic level bytes: a smooth gradient with a little grain, which zlib shrinks to
// about 40% (level 0), like colour data rather than like zeros or noise.
void fillLevel(std::uint32_t texture, std::uint32_t level, std::uint32_t levelDimension,
               std::uint32_t bytesPerPixel, std::span<std::uint8_t> out);

// The name every generated cache gives texture number `texture`.
std::string textureNameOf(std::uint32_t texture);

// The zlib stream of `bytes` at the default level, as the library's codec writes it.
std::vector<std::uint8_t> zlibCompress(std::span<const std::uint8_t> bytes);

}  // namespace zib_bench

#endif  // ZIB_BENCH_COMMON_GENERATED_CACHE_H
