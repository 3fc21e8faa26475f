#include <cstring>
#include <utility>

#include "storage/codec.h"
#include "writer/room_for_one_more.h"
#include "writer/writer_engine.h"

namespace TextureCache {

bool WriterEngine::addMorvaPackage(const Name& name, const void* data, std::uint32_t size) {
  answered = zib_api::CacheStatus::Ok;
  if (packageIndex.find(name) != packageIndex.end()) {
    return refuse(zib_api::CacheStatus::DuplicateName);
  }
  if (size == 0) return refuse(zib_api::CacheStatus::EmptyData);

  // The host may reuse its buffer once the call returns, so the archive is copied now.
  auto copy = std::make_unique<ByteBuffer>();
  if (!copy->resize(size)) return refuse(zib_api::CacheStatus::NoMemory);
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
  return dataFileForName(name, index.dataFileCount);
}

}  // namespace TextureCache
