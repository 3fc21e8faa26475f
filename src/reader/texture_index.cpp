#include "reader/texture_index.h"

#include "format/coding.h"
#include "format/header.h"
#include "format/input_archive.h"

namespace TextureCache {

void TextureIndex::start(InputArchive& archive, std::uint32_t count) {
  owned = archive.takeBytes();
  bytes = archive.bytes();
  withDataFile = entriesNameDataFile(archive.index());
  lookup.start(bytes, count);
}

std::uint32_t TextureIndex::readEntry(InputArchive& archive) {
  const std::uint32_t record = archive.position();
  archive.readStringView();
  const TextureHeadView head = decodeTextureHead(skipTextureHead(archive), withDataFile);
  // Checked as readTextureEntry checks them, without decoding what a lookup decodes later.
  const std::uint32_t levelCount = archive.readCount(kBlobEntryMinSize);
  for (std::uint32_t i = 0; i < levelCount; ++i) skipBlobEntry(archive);
  skipTextureLinks(archive);
  lookup.add(record);
  return head.dataFileIndex;
}

void TextureIndex::clear() {
  lookup.clear();
  owned.reset();
  bytes = nullptr;
  withDataFile = false;
}

bool TextureIndex::find(std::string_view name, ReaderTexture& texture) const {
  const std::uint32_t record = lookup.find(name);
  if (record == NameLookup::kNone) return false;
  decode(record, texture);
  return true;
}

void TextureIndex::decode(std::uint32_t record, ReaderTexture& texture) const {
  // The entry was checked whole at the open, so it decodes in place, without an archive.
  const std::uint8_t* at = bytes + record;
  at += 4 + decodeU32(at);  // the name
  static_cast<TextureHeadView&>(texture) = decodeTextureHead(at, withDataFile);
  at += textureHeadSize(withDataFile);
  texture.levelCount = decodeU32(at);
  texture.levels = at + 4;
}

}  // namespace TextureCache
