#include "reader/texture_index.h"

#include "format/header.h"
#include "format/input_archive.h"

namespace TextureCache {

BlobEntry ReaderTexture::level(std::uint32_t k) const {
  // getMipMap asks for its one level at every step; it is decoded once.
  if (k == decodedLevel) return decoded;
  const std::uint8_t* at = levels;
  for (std::uint32_t i = 0; i < k; ++i) at += blobEntrySize(*at);
  // The entry was checked whole at the open: all its bytes are there.
  InputArchive archive(at, blobEntrySize(*at));
  readBlobEntry(archive, decoded);
  decodedLevel = k;
  return decoded;
}

void TextureIndex::start(InputArchive& archive, std::uint32_t count) {
  owned = archive.takeBytes();
  bytes = archive.bytes();
  byteCount = archive.size();
  headerIndex = &archive.index();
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
  byteCount = 0;
  headerIndex = nullptr;
}

bool TextureIndex::find(std::string_view name, ReaderTexture& texture) const {
  const std::uint32_t record = lookup.find(name);
  if (record == NameLookup::kNone) return false;
  decode(record, texture);
  return true;
}

void TextureIndex::decode(std::uint32_t record, ReaderTexture& texture) const {
  // The entry was checked whole when it was read: this cannot run out of bytes.
  InputArchive archive(bytes + record, byteCount - record);
  archive.setIndex(*headerIndex);
  archive.readStringView();
  TextureEntry head;
  readTextureHead(archive, head);
  texture.storage = head.storage;
  texture.width = head.width;
  texture.height = head.height;
  texture.dataFileIndex = head.dataFileIndex;
  texture.levelCount = archive.readU32();
  texture.levels = bytes + record + archive.position();
}

}  // namespace TextureCache
