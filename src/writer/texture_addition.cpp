#include <utility>

#include "writer/room_for_one_more.h"
#include "writer/writer_engine.h"

namespace TextureCache {

bool WriterEngine::addTexture(const Name& name, const TextureEntry& entry, const Name& instanceName,
                              const Name& packageName) {
  answered = zib_api::CacheStatus::Ok;
  if (index.textures.find(name) != index.textures.end()) {
    return refuse(zib_api::CacheStatus::DuplicateName);
  }

  const auto package = packageIndex.find(packageName);
  const auto instance = instanceIndex.find(instanceName);
  if (package != packageIndex.end() && instance != instanceIndex.end()) {
    TextureEntry linked = entry;
    linked.instanceBlobIndex = instance->second;
    linked.packageRecordIndex = package->second;
    index.textures.emplace(name, std::move(linked));
    return true;
  }

  // Either link is missing: keep the texture unlinked and let commit try again.
  OrphanTexture orphan{name, instanceName, packageName};
  roomForOneMore(orphanTextures);
  index.textures.emplace(name, entry);
  orphanTextures.push_back(std::move(orphan));
  return true;
}

}  // namespace TextureCache
