#ifndef ZIB_FORMAT_ENTRY_VIEW_H
#define ZIB_FORMAT_ENTRY_VIEW_H

#include <cstdint>

#include "format/cache_index.h"
#include "format/coding.h"
#include "format/input_archive.h"

namespace TextureCache {

// The records of a header are read in two tiers, side by side here, record by record. The
// checked tier takes an archive: skip...(archive) moves it past one record, raising
// DeserializationError when the bytes that remain cannot hold it, and gives the record's bytes
// in place. The unchecked tier takes those bytes: decode... (and skipBlobEntries, within a
// list checked already) reads them with no bounds check and no allocation, so a reader may
// keep the header's own bytes and decode an entry only when it is asked for. The record
// readers of header.h go through both: each layout is written here once.

// Which optional fields a texture entry carries follows the header it is in.
inline bool entriesNameDataFile(const CacheIndex& index) { return index.dataFileCount > 1; }
inline bool entriesHaveLinks(const CacheIndex& index) {
  return (index.flags & FlagTextureLinks) != 0;
}

// Format, storage, width and height, then the data-file number when the entry carries one.
constexpr std::uint32_t textureHeadSize(bool withDataFile) { return withDataFile ? 10 : 6; }
// Instance entry, package record and tag.
constexpr std::uint32_t kTextureLinksSize = 12;

// The fields of a texture entry before its level count.
struct TextureHeadView {
  std::uint8_t format = 0;
  std::uint8_t storage = 0;  // a StorageKind, or another value as read
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t dataFileIndex = 0;  // 0 when the entry carries none
};

// Checked: the fields of a texture entry before its level count.
inline const std::uint8_t* skipTextureHead(InputArchive& archive) {
  return archive.readInPlace(textureHeadSize(entriesNameDataFile(archive.index())));
}

inline TextureHeadView decodeTextureHead(const std::uint8_t* at, bool withDataFile) {
  TextureHeadView head;
  head.format = at[0];
  head.storage = at[1];
  head.width = decodeU16(at + 2);
  head.height = decodeU16(at + 4);
  if (withDataFile) head.dataFileIndex = decodeU32(at + 6);
  return head;
}

// The encoded size of a blob entry whose codec byte is codecId: the stored size is there for
// every codec but 0.
constexpr std::uint32_t blobEntrySize(std::uint8_t codecId) { return codecId == 0 ? 9 : 13; }

// Checked: one blob entry, however long its codec byte makes it.
inline const std::uint8_t* skipBlobEntry(InputArchive& archive) {
  const std::uint8_t* at = archive.readInPlace(1);
  archive.skip(blobEntrySize(*at) - 1);
  return at;
}

// A stored size of 0, or an absent one, reads as the decoded size.
inline BlobEntry decodeBlobEntry(const std::uint8_t* at) {
  BlobEntry entry;
  entry.codecId = at[0];
  entry.offset = decodeU32(at + 1);
  if (entry.codecId != 0) {
    entry.storedSize = decodeU32(at + 5);
    entry.decodedSize = decodeU32(at + 9);
  } else {
    entry.decodedSize = decodeU32(at + 5);
  }
  if (entry.storedSize == 0) entry.storedSize = entry.decodedSize;
  return entry;
}

// The blob entry `count` places after the one at `at`, in a checked list.
inline const std::uint8_t* skipBlobEntries(const std::uint8_t* at, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) at += blobEntrySize(*at);
  return at;
}

struct TextureLinksView {
  std::int32_t instanceEntryIndex = -1;
  std::uint32_t packageRecordIndex = 0;
  std::uint32_t tag = 0;
};

// Checked: a texture entry's links, or null when the archive's index says entries carry none.
inline const std::uint8_t* skipTextureLinks(InputArchive& archive) {
  if (!entriesHaveLinks(archive.index())) return nullptr;
  return archive.readInPlace(kTextureLinksSize);
}

inline TextureLinksView decodeTextureLinks(const std::uint8_t* at) {
  return {static_cast<std::int32_t>(decodeU32(at)), decodeU32(at + 4), decodeU32(at + 8)};
}

}  // namespace TextureCache

#endif  // ZIB_FORMAT_ENTRY_VIEW_H
