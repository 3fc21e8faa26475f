#include <algorithm>
#include <cstring>
#include <utility>

#include "writer/room_for_one_more.h"
#include "writer/writer_engine.h"

namespace TextureCache {

bool WriterEngine::addMorvaInstance(const Name& instanceName, const Name& packageName,
                                    const void* data, std::uint32_t size) {
  answered = zib_api::CacheStatus::Ok;
  if (std::find(instanceNames.begin(), instanceNames.end(), instanceName) != instanceNames.end()) {
    return refuse(zib_api::CacheStatus::DuplicateName);
  }
  if (size == 0) return refuse(zib_api::CacheStatus::EmptyData);

  // Copied now, even for an orphan: the host may reuse its text once the call returns.
  auto copy = std::make_unique<ByteBuffer>();
  if (!copy->resize(size)) return refuse(zib_api::CacheStatus::NoMemory);
  std::memcpy(copy->data(), data, size);
  const auto blobIndex = static_cast<std::uint32_t>(blobs.size());

  // Every allocation comes first, so running out of memory leaves the store as it was.
  const auto package = packageIndex.find(packageName);
  if (package == packageIndex.end()) {
    OrphanInstance orphan{instanceName, packageName, blobIndex};
    roomForOneMore(blobs);
    roomForOneMore(orphanInstances);
    blobs.push_back(std::move(copy));
    orphanInstances.push_back(std::move(orphan));
    return true;
  }

  PackageRecord& record = packageRecords[package->second];
  Name attachedName = instanceName;
  roomForOneMore(blobs);
  roomForOneMore(instanceNames);
  roomForOneMore(record.blobIndices);
  instanceIndex.emplace(instanceName, blobIndex);
  blobs.push_back(std::move(copy));
  instanceNames.push_back(std::move(attachedName));
  record.blobIndices.push_back(blobIndex);
  return true;
}

}  // namespace TextureCache
