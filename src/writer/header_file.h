#ifndef ZIB_WRITER_HEADER_FILE_H
#define ZIB_WRITER_HEADER_FILE_H

#include <string>
#include <vector>

#include "format/cache_index.h"
#include "format/package_record.h"

namespace TextureCache {

// Encodes the whole index as a header and writes it to a new file at `path` (writeWholeFile).
// A stored size of 0 is replaced by the decoded size in memory as each blob entry is written.
// Before it returns, the file is flushed to stable storage, so a caller may rename it into
// place at once. False when the header could not be encoded (no memory), the file could not
// be created (also when anything has the name already, which stays untouched), any byte could
// not be written or the flush failed; a file it created is then incomplete.
bool writeHeaderFile(const std::wstring& path, CacheIndex& index,
                     std::vector<PackageRecord>& packageRecords, ImageInputTable& imageInputs);

}  // namespace TextureCache

#endif  // ZIB_WRITER_HEADER_FILE_H
