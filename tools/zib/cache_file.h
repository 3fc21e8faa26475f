#ifndef ZIB_TOOLS_ZIB_CACHE_FILE_H
#define ZIB_TOOLS_ZIB_CACHE_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "format/cache_index.h"
#include "format/package_record.h"

namespace zib_tool {

// The files of the cache at `base`, named as the library names them, in the narrow form the
// tool was given and shows.
std::string headerFileName(const std::string& base);
std::string dataFileName(const std::string& base, std::uint32_t n);

enum class HeaderState {
  Complete,    // every section parsed
  ReaderPart,  // textures and names parsed (all a reader needs); the package or image-input
               // table did not
  Malformed,   // not even the texture table parsed; nothing is kept
};

// Everything the header of one cache holds, for showing and checking it.
struct CacheHeader {
  explicit CacheHeader(const std::string& basePath);

  std::string base;
  TextureCache::CacheIndex index;
  std::vector<TextureCache::PackageRecord> packageRecords;
  TextureCache::ImageInputTable imageInputs;
  HeaderState state = HeaderState::Malformed;
  std::uint32_t fileBytes = 0;    // length of the header file
  std::uint32_t parsedBytes = 0;  // where the last section that parsed ended
};

// A ToolError when the folder that is to hold the cache at `base` does not exist or is not a
// folder: said before anything asks the library to create a file there.
void requireCacheFolder(const std::string& base);

// Reads BASE.hdr.zib. A header that does not parse is a finding, not an error; throws
// ToolError only when the file is missing or cannot be read.
void loadCacheHeader(CacheHeader& header);

// The byte count a blob occupies in its data file: its stored size when it is encoded.
inline std::uint32_t storedBytes(const TextureCache::BlobEntry& blob) {
  return blob.codecId == 0 ? blob.decodedSize : blob.storedSize;
}

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_CACHE_FILE_H
