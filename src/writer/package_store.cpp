#include <cstring>
#include <utility>

#include "storage/codec.h"
#include "writer/room_for_one_more.h"
#include "writer/writer_engine.h"

namespace TextureCache {

bool WriterEngine::addMorvaPackage(const Name& name, const void* data, std::uint32_t size) {
  if (packageIndex.find(name) != packageIndex.end()) return false;
  if (size == 0) return false;

  // The host may reuse its buffer once the call returns, so the archive is copied now.
  auto copy = std::make_unique<ByteBuffer>();
  if (!copy->resize(size)) return false;
  std::memcpy(copy->data(), data, size);

  PackageRecord record;
  record.storage = MorvaSource;
  record.blobIndices.push_back(static_cast<std::uint32_t>(blobs.size()));
  record.dataFileIndex = chooseDataFile(name);

  // Every allocation comes first, so running out of memory leaves the store as it was.
  roomForOneMore(blobs);
  roomForOneMore(packageRecords);
  packageIndex.emplace(name, static_cast<std::uint32_t>(packageRecords.size()));
  blobs.push_back(std::move(copy));
  packageRecords.push_back(std::move(record));
  return true;
}

std::uint32_t WriterEngine::chooseDataFile(const Name& name) const {
  if (index.dataFileCount <= 1) return 0;
  // Packages that agree up to their first '.' (or in their first four bytes) share a file.
  std::size_t length = name.find('.');
  if (length == Name::npos) length = name.size() < 4 ? name.size() : 4;
  return computeCrc32(name.data(), static_cast<std::uint32_t>(length)) % index.dataFileCount;
}

}  // namespace TextureCache
