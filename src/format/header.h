#ifndef ZIB_FORMAT_HEADER_H
#define ZIB_FORMAT_HEADER_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_buffer.h"
#include "format/cache_index.h"
#include "format/entry_view.h"
#include "format/input_archive.h"
#include "format/output_archive.h"
#include "format/package_record.h"

namespace TextureCache {

// Encodes the whole index as a header into `archive`, an archive over `index`. A stored size
// of 0 is replaced by the decoded size in memory as each blob entry is written. False when
// the archive failed; its bytes are then no header.
bool writeHeader(OutputArchive& archive, CacheIndex& index,
                 std::vector<PackageRecord>& packageRecords, ImageInputTable& imageInputs);

// Loads flags, data-file count, textures and names from the bytes of a header file, null when
// the file could not be read. False then or when they do not parse; textures and names are
// then empty and flags and data-file count keep the values they had before.
bool loadHeader(CacheIndex& index, std::unique_ptr<ByteBuffer> bytes);

// Parses a header up to and including the name set, the part a cache reader uses: textures
// and names are replaced, flags and data-file count overwritten. Raises DeserializationError;
// the caller then discards the index. Bytes after the name set are never examined.
void readHeader(InputArchive& archive, CacheIndex& index);
// The fields before the texture table, flags and data-file count, into `index`, which then
// becomes the archive's index.
void readHeaderStart(InputArchive& archive, CacheIndex& index);

// Smallest encoding of one element of each sequence, which bounds the counts a file of a
// given length can honestly claim.
constexpr std::uint32_t kBlobEntryMinSize = blobEntrySize(0);  // offset, decoded size
constexpr std::uint32_t kTextureElementMinSize = 14;     // empty name, fixed fields, no levels
constexpr std::uint32_t kNameSetElementMinSize = 4;      // the empty name
constexpr std::uint32_t kPackageRecordMinSize = 5;       // storage, no blob entries
constexpr std::uint32_t kImageInputElementMinSize = 17;  // empty name, use count, blob entry

// Record-level encodings. Which optional fields a texture entry carries follows the index
// of the archive: the data-file number when its data-file count is above 1, the links with
// FlagTextureLinks. Writers take their records mutable because a stored size of 0 becomes
// the decoded size once written; readers start every element from its fresh values.
void writeTextureTable(OutputArchive& archive, TextureTable& textures);
void writeTextureEntry(OutputArchive& archive, TextureEntry& entry);
void writeBlobEntries(OutputArchive& archive, std::vector<BlobEntry>& entries);
void writeBlobEntry(OutputArchive& archive, BlobEntry& entry);
void writeNameSet(OutputArchive& archive, const NameSet& names);
void writePackageTable(OutputArchive& archive, std::vector<PackageRecord>& packageRecords);
void writeImageInputTable(OutputArchive& archive, ImageInputTable& imageInputs);

// The texture readers need the archive's index set (readHeader sets it). A repeated texture
// name keeps the entry read last; a repeated member of the name set is kept once.
void readTextureTable(InputArchive& archive, TextureTable& textures);
void readTextureEntry(InputArchive& archive, TextureEntry& entry);
void readBlobEntries(InputArchive& archive, std::vector<BlobEntry>& entries);
void readBlobEntry(InputArchive& archive, BlobEntry& entry);
void readNameSet(InputArchive& archive, NameSet& names);
// The frame of every named sequence: a count checked against the smallest element, then per
// element its name, handed to take(name), which reads the rest of the element and keeps it.
// Names come in ascending order, so each belongs at the end of an ordered table.
template <typename Take>
void readNamedElements(InputArchive& archive, std::uint32_t smallestElementSize, Take take) {
  const std::uint32_t count = archive.readCount(smallestElementSize);
  for (std::uint32_t i = 0; i < count; ++i) {
    Name name;
    archive.readString(name);
    take(std::move(name));
  }
}
// Reads past a name set, checking it as readNameSet does, for a reader that has no use for it.
void skipNameSet(InputArchive& archive);

}  // namespace TextureCache

#endif  // ZIB_FORMAT_HEADER_H
