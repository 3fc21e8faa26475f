#ifndef ZIB_TESTS_RELIABILITY_CACHE_MODEL_H
#define ZIB_TESTS_RELIABILITY_CACHE_MODEL_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zib_test {

using Bytes = std::vector<std::uint8_t>;
// Files by path, as a test keeps a cache to write, restore or compare.
using FileMap = std::map<std::wstring, Bytes>;

// One blob entry as the header holds it.
struct WireBlob {
  std::uint32_t codecId = 0;
  std::uint32_t offset = 0;
  std::uint32_t storedSize = 0;  // the decoded size when the codec is 0
  std::uint32_t decodedSize = 0;
};

struct WireTexture {
  std::string name;
  std::uint32_t format = 0;
  std::uint32_t storage = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t dataFileIndex = 0;
  std::vector<WireBlob> levels;
  std::int32_t instanceEntryIndex = -1;
  std::uint32_t packageRecordIndex = 0;
  std::uint32_t tag = 0;
};

struct WireImageInput {
  std::string name;
  std::uint32_t useCount = 0;
  WireBlob blob;
};

// Every section of a header, package and image-input tables included. Written and parsed
// here independently of the library's own format code, so the two check each other.
struct WireHeader {
  std::uint32_t flags = 0;
  std::uint32_t dataFileCount = 1;
  std::vector<WireTexture> textures;  // in name order
  std::vector<std::string> names;
  std::vector<std::vector<WireBlob>> packageRecords;
  std::vector<WireImageInput> imageInputs;
};

Bytes encodeHeader(const WireHeader& header);
// Nothing when the bytes are not one whole header (trailing bytes are not allowed).
std::optional<WireHeader> parseHeader(const Bytes& bytes);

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
