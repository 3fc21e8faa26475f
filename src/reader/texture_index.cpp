#include "reader/texture_index.h"

#include "format/coding.h"
#include "format/header.h"
#include "format/input_archive.h"

namespace TextureCache {

// Lookups decode in place rather than through an archive: at small levels the whole call
// costs about a microsecond, and the archive's checks are spent already (the entry was read
// whole at the open). The layout is the one readTextureHead and readBlobEntry read, which
// the index's tests hold the two to.
BlobEntry ReaderTexture::level(std::uint32_t k) const {
  // getMipMap asks for its one level at every step; it is decoded once.
  if (k == decodedLevel) return decoded;
  const std::uint8_t* at = levels;
  for (std::uint32_t i = 0; i < k; ++i) at += blobEntrySize(*at);
  decoded = BlobEntry{};
  decoded.codecId = at[0];
  decoded.offset = decodeU32(at + 1);
  if (decoded.codecId != 0) {
    decoded.storedSize = decodeU32(at + 5);
    decoded.decodedSize = decodeU32(at + 9);
  } else {
    decoded.decodedSize = decodeU32(at + 5);
  }
  if (decoded.storedSize == 0) decoded.storedSize = decoded.decodedSize;
  decodedLevel = k;
  return decoded;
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
    archive.skip(blobEntrySize(archive.readU8()) - 1);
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
