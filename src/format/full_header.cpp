#include "format/full_header.h"

#include <utility>

#include "format/header.h"
#include "format/header_load.h"

namespace TextureCache {

void readPackageTable(InputArchive& archive, std::vector<PackageRecord>& packageRecords) {
  packageRecords.clear();
  const std::uint32_t count = archive.readCount(kPackageRecordMinSize);
  packageRecords.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    PackageRecord record;
    record.storage = archive.readU8();
    readBlobEntries(archive, record.blobEntries);
    packageRecords.push_back(std::move(record));
  }
}

void readImageInputTable(InputArchive& archive, ImageInputTable& imageInputs) {
  imageInputs.clear();
  readNamedElements(archive, kImageInputElementMinSize, [&](Name&& name) {
    ImageInputEntry entry;
    entry.useCount = archive.readU32();
    readBlobEntry(archive, entry.blob);
    imageInputs.insert_or_assign(imageInputs.end(), std::move(name), entry);
  });
}

void readFullHeader(InputArchive& archive, CacheIndex& index,
                    std::vector<PackageRecord>& packageRecords, ImageInputTable& imageInputs) {
  packageRecords.clear();
  imageInputs.clear();
  readHeader(archive, index);
  readPackageTable(archive, packageRecords);
  if ((index.flags & FlagImageInputs) != 0) readImageInputTable(archive, imageInputs);
}

bool loadFullHeader(CacheIndex& index, std::unique_ptr<ByteBuffer> bytes,
                    std::vector<PackageRecord>& packageRecords, ImageInputTable& imageInputs) {
  return loadHeaderWith(
      index, std::move(bytes),
      [&](InputArchive& archive) { readFullHeader(archive, index, packageRecords, imageInputs); },
      [&] {
        packageRecords.clear();
        imageInputs.clear();
      });
}

}  // namespace TextureCache
