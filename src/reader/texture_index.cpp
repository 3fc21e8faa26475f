#include "reader/texture_index.h"

#include "format/coding.h"
#include "format/header.h"

namespace TextureCache {
namespace {

// The encoded sizes of a blob entry: codec byte, offset, decoded size, and the stored size
// for any codec but 0.
constexpr std::uint32_t kPlainBlobEntrySize = 9;
constexpr std::uint32_t kCodedBlobEntrySize = 13;

std::uint32_t blobEntrySize(const std::uint8_t* entry) {
  return entry[0] == 0 ? kPlainBlobEntrySize : kCodedBlobEntrySize;
}

}  // namespace

BlobEntry ReaderTexture::level(std::uint32_t k) const {
  const std::uint8_t* at = levels;
  for (std::uint32_t i = 0; i < k; ++i) at += blobEntrySize(at);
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

void TextureIndex::start(InputArchive& archive, std::uint32_t count) {
  owned = archive.takeBytes();
  bytes = archive.bytes();
  entriesNameDataFile = archive.index().dataFileCount > 1;
  lookup.start(bytes, count);
}

std::uint32_t TextureIndex::readEntry(InputArchive& archive) {
  const std::uint32_t record = archive.position();
  archive.readStringView();
  TextureEntry fields;
  readTextureHead(archive, fields);
  const std::uint32_t levelCount = archive.readCount(kBlobEntryMinSize);
  // Checked as readBlobEntry reads them, without decoding what the lookup decodes later.
  for (std::uint32_t i = 0; i < levelCount; ++i) {
    const std::uint8_t codecId = archive.readU8();
    archive.skip(blobEntrySize(&codecId) - 1);
  }
  readTextureLinks(archive, fields);
  lookup.add(record);
  return fields.dataFileIndex;
}

void TextureIndex::clear() {
  lookup.clear();
  owned.reset();
  bytes = nullptr;
  entriesNameDataFile = false;
}

bool TextureIndex::find(std::string_view name, ReaderTexture& texture) const {
  const std::uint32_t record = lookup.find(name);
  if (record == NameLookup::kNone) return false;
  decode(record, texture);
  return true;
}

void TextureIndex::decode(std::uint32_t record, ReaderTexture& texture) const {
  // The entry was checked whole when it was read: every field lies inside the bytes.
  const std::uint8_t* at = bytes + record;
  at += 4 + decodeU32(at);  // the name
  texture.storage = at[1];  // after the format
  texture.width = decodeU16(at + 2);
  texture.height = decodeU16(at + 4);
  at += 6;
  texture.dataFileIndex = 0;
  if (entriesNameDataFile) {
    texture.dataFileIndex = decodeU32(at);
    at += 4;
  }
  texture.levelCount = decodeU32(at);
  texture.levels = at + 4;
}

}  // namespace TextureCache
