#ifndef ZIB_TESTS_RELIABILITY_CACHE_MODEL_H
#define ZIB_TESTS_RELIABILITY_CACHE_MODEL_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/header_codec.h"

namespace zib_test {

using Bytes = std::vector<std::uint8_t>;
// Files by path, as a test keeps a cache to write, restore or compare.
using FileMap = std::map<std::wstring, Bytes>;

// A cache whose levels are stored, spread over data files and built in memory: for each
// data file some 16 x 16 one-byte-per-pixel textures of five levels, stored Raw, Encoded
// with codec 1 (zlib) and Encoded with codec 6 in turn. `seed` colours names and bytes, so
// two caches never share either.
class StoredCache {
 public:
  struct Level {
    std::string texture;
    std::uint32_t side = 0;  // the request that chooses it: side x side
    std::uint32_t dataFile = 0;
    Bytes bytes;
  };

  StoredCache(const std::wstring& basePath, std::uint32_t dataFiles, std::uint32_t texturesPerFile,
              std::uint8_t seed);

  const std::wstring& basePath() const { return base; }
  const FileMap& files() const { return fileBytes; }
  const Bytes& headerBytes() const { return fileBytes.at(base + L".hdr.zib"); }
  const std::vector<Level>& levels() const { return allLevels; }

 private:
  std::wstring base;
  FileMap fileBytes;
  std::vector<Level> allLevels;
};

std::wstring headerPathOf(const std::wstring& basePath);
std::wstring dataFilePathOf(const std::wstring& basePath, std::uint32_t n);

// Files on disk.
void writeFiles(const FileMap& files);
std::optional<Bytes> readFile(const std::wstring& path);
// Removes every file in the folder of `basePath` whose name starts with the base name.
void removeCacheFiles(const std::wstring& basePath);

}  // namespace zib_test

#endif  // ZIB_TESTS_RELIABILITY_CACHE_MODEL_H
