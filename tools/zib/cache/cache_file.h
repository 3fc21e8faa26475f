#ifndef ZIB_TOOLS_ZIB_CACHE_FILE_H
#define ZIB_TOOLS_ZIB_CACHE_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "format/cache_index.h"
#include "format/package_record.h"

namespace zib_tool {

// The files of the cache at `base`, named by the library's own rule, in the narrow form the
// tool was given and shows.
using TextureCache::dataFileName;
using TextureCache::headerFileName;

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

// The library's wide form of the base of a cache, or a ToolError when it is no UTF-8 or names
// a folder ("tree/", whose files would be the hidden "tree/.hdr.zib", ...).
std::wstring cacheBaseOrFail(const std::string& base);

// cacheBaseOrFail, then a ToolError when the folder that is to hold the cache at `base` does
// not exist or is not a folder: said before anything asks the library to create a file there.
void requireCacheFolder(const std::string& base);

// Reads BASE.hdr.zib. A header that does not parse is a finding, not an error; throws
// ToolError only when the file is missing or cannot be read.
void loadCacheHeader(CacheHeader& header);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_CACHE_FILE_H
