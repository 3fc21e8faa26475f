#ifndef ZIB_FORMAT_HEADER_H
#define ZIB_FORMAT_HEADER_H

#include <string>
#include <vector>

#include "format/cache_index.h"
#include "format/package_record.h"

namespace TextureCache {

// Writes the whole index to the header file at `path` (created or truncated). A stored size
// of 0 is replaced by the decoded size in memory as each blob entry is written. False when
// any byte could not be written; the file is then incomplete.
bool writeHeader(const std::wstring& path, CacheIndex& index,
                 std::vector<PackageRecord>& packageRecords, ImageInputTable& imageInputs);

// Loads flags, data-file count, textures and names from index.headerPath. False when the
// file cannot be opened or read, or does not parse; textures and names are then empty.
bool loadHeader(CacheIndex& index);

}  // namespace TextureCache

#endif  // ZIB_FORMAT_HEADER_H
