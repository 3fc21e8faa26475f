#ifndef ZIB_FORMAT_FULL_HEADER_H
#define ZIB_FORMAT_FULL_HEADER_H

#include <memory>
#include <vector>

#include "base/byte_buffer.h"
#include "format/cache_index.h"
#include "format/input_archive.h"
#include "format/package_record.h"

namespace TextureCache {

// The whole header, the package table and the image-input table included, for tools that
// show or check a cache. A cache reader never needs these sections and never reads them.

// Parses the header from its first byte through the image-input table (when the flags say
// there is one): the index as readHeader fills it, then the package records (storage and
// blob entries only; nothing else of a record is in the file) and the image inputs, both
// replaced. Raises DeserializationError. Bytes after the last section are left unread; the
// archive's position tells where the header ended.
void readFullHeader(InputArchive& archive, CacheIndex& index,
                    std::vector<PackageRecord>& packageRecords, ImageInputTable& imageInputs);

// readFullHeader on the bytes of a header file, null when the file could not be read. False
// then or when they do not parse; textures, names, package records and image inputs are then
// empty and flags and data-file count keep the values they had before.
bool loadFullHeader(CacheIndex& index, std::unique_ptr<ByteBuffer> bytes,
                    std::vector<PackageRecord>& packageRecords, ImageInputTable& imageInputs);

// A repeated image-input name keeps the entry read last.
void readPackageTable(InputArchive& archive, std::vector<PackageRecord>& packageRecords);
void readImageInputTable(InputArchive& archive, ImageInputTable& imageInputs);

}  // namespace TextureCache

#endif  // ZIB_FORMAT_FULL_HEADER_H
