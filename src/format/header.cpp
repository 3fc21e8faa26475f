#include "format/header.h"

#include <utility>

#include "format/header_load.h"

namespace TextureCache {

void writeBlobEntry(OutputArchive& archive, BlobEntry& entry) {
  // The presence of the stored size follows the byte actually written, so the file always
  // describes itself even for an id that does not fit in 8 bits.
  const auto codecId = static_cast<std::uint8_t>(entry.codecId);
  archive.writeU8(codecId);
  archive.writeU32(entry.offset);
  if (codecId != 0) archive.writeU32(entry.storedSize);
  archive.writeU32(entry.decodedSize);
  if (entry.storedSize == 0) entry.storedSize = entry.decodedSize;
}

void writeBlobEntries(OutputArchive& archive, std::vector<BlobEntry>& entries) {
  archive.writeCount(entries.size());
  for (BlobEntry& entry : entries) writeBlobEntry(archive, entry);
}

void writeTextureEntry(OutputArchive& archive, TextureEntry& entry) {
  const CacheIndex& index = archive.index();
  archive.writeU8(static_cast<std::uint8_t>(entry.format));
  archive.writeU8(static_cast<std::uint8_t>(entry.storage));
  archive.writeU16(entry.width);
  archive.writeU16(entry.height);
  if (index.dataFileCount > 1) archive.writeU32(entry.dataFileIndex);
  writeBlobEntries(archive, entry.mipLevels);
  if ((index.flags & FlagTextureLinks) != 0) {
    archive.writeU32(static_cast<std::uint32_t>(entry.instanceEntryIndex));
    archive.writeU32(entry.packageRecordIndex);
    archive.writeU32(entry.tag);
  }
}

void writeTextureTable(OutputArchive& archive, TextureTable& textures) {
  archive.writeCount(textures.size());
  for (auto& [name, entry] : textures) {
    archive.writeString(name);
    writeTextureEntry(archive, entry);
  }
}

void writeNameSet(OutputArchive& archive, const NameSet& names) {
  archive.writeCount(names.size());
  for (const Name& name : names) archive.writeString(name);
}

void writePackageTable(OutputArchive& archive, std::vector<PackageRecord>& packageRecords) {
  archive.writeCount(packageRecords.size());
  for (PackageRecord& record : packageRecords) {
    archive.writeU8(static_cast<std::uint8_t>(record.storage));
    writeBlobEntries(archive, record.blobEntries);
  }
}

void writeImageInputTable(OutputArchive& archive, ImageInputTable& imageInputs) {
  archive.writeCount(imageInputs.size());
  for (auto& [name, entry] : imageInputs) {
    archive.writeString(name);
    archive.writeU32(entry.useCount);
    writeBlobEntry(archive, entry.blob);
  }
}

bool writeHeader(OutputArchive& archive, CacheIndex& index,
                 std::vector<PackageRecord>& packageRecords, ImageInputTable& imageInputs) {
  archive.writeU32(index.flags);
  archive.writeU32(index.dataFileCount);
  writeTextureTable(archive, index.textures);
  if ((index.flags & FlagNameSet) != 0) writeNameSet(archive, index.names);
  writePackageTable(archive, packageRecords);
  if ((index.flags & FlagImageInputs) != 0) writeImageInputTable(archive, imageInputs);
  return archive.ok();
}

void readBlobEntry(InputArchive& archive, BlobEntry& entry) {
  entry = decodeBlobEntry(skipBlobEntry(archive));
}

void readBlobEntries(InputArchive& archive, std::vector<BlobEntry>& entries) {
  entries.clear();
  const std::uint32_t count = archive.readCount(kBlobEntryMinSize);
  entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    entries.push_back(decodeBlobEntry(skipBlobEntry(archive)));
  }
}

void readTextureEntry(InputArchive& archive, TextureEntry& entry) {
  entry = TextureEntry{};
  const TextureHeadView head =
      decodeTextureHead(skipTextureHead(archive), entriesNameDataFile(archive.index()));
  entry.format = static_cast<zib_api::TextureFormat>(head.format);
  entry.storage = head.storage;
  entry.width = head.width;
  entry.height = head.height;
  entry.dataFileIndex = head.dataFileIndex;
  readBlobEntries(archive, entry.mipLevels);
  if (const std::uint8_t* at = skipTextureLinks(archive)) {
    const TextureLinksView links = decodeTextureLinks(at);
    entry.instanceEntryIndex = links.instanceEntryIndex;
    entry.packageRecordIndex = links.packageRecordIndex;
    entry.tag = links.tag;
  }
}

void readTextureTable(InputArchive& archive, TextureTable& textures) {
  textures.clear();
  readNamedElements(archive, kTextureElementMinSize, [&](Name&& name) {
    TextureEntry entry;
    readTextureEntry(archive, entry);
    // Find-or-insert, then assign: a repeated name keeps the entry read last, and the end
    // is where each one belongs, so the insertion costs no search.
    textures.insert_or_assign(textures.end(), std::move(name), std::move(entry));
  });
}

void readNameSet(InputArchive& archive, NameSet& names) {
  names.clear();
  readNamedElements(archive, kNameSetElementMinSize,
                    [&](Name&& name) { names.insert(names.end(), std::move(name)); });
}

void skipNameSet(InputArchive& archive) {
  const std::uint32_t count = archive.readCount(kNameSetElementMinSize);
  for (std::uint32_t i = 0; i < count; ++i) archive.readStringView();
}

void readHeaderStart(InputArchive& archive, CacheIndex& index) {
  index.flags = archive.readU32();
  archive.setIndex(index);
  // 0 stays 0: such a cache has no data files.
  index.dataFileCount = archive.readU32();
}

void readHeader(InputArchive& archive, CacheIndex& index) {
  index.textures.clear();
  index.names.clear();
  readHeaderStart(archive, index);
  readTextureTable(archive, index.textures);
  if ((index.flags & FlagNameSet) != 0) readNameSet(archive, index.names);
}

bool loadHeader(CacheIndex& index, std::unique_ptr<ByteBuffer> bytes) {
  return loadHeaderWith(
      index, std::move(bytes), [&index](InputArchive& archive) { readHeader(archive, index); },
      [] {});
}

}  // namespace TextureCache
