#ifndef ZIB_TESTS_SUPPORT_WRITER_ENGINE_PEER_H
#define ZIB_TESTS_SUPPORT_WRITER_ENGINE_PEER_H

#include <cstdint>

#include "writer/writer_engine.h"

namespace TextureCache {

// What the writer's tests may see of an engine beyond its add operations.
class WriterEngineTestPeer {
 public:
  // The writer always works with one data file; package placement is defined for more.
  static void setDataFileCount(WriterEngine& engine, std::uint32_t count) {
    engine.index.dataFileCount = count;
    engine.dataFiles.resize(count);
    engine.dataFileWritten.resize(count, false);
  }
  static std::size_t blobCount(const WriterEngine& engine) { return engine.blobs.size(); }
  static const std::vector<PackageRecord>& packageRecords(const WriterEngine& engine) {
    return engine.packageRecords;
  }
  static const std::vector<Name>& instanceNames(const WriterEngine& engine) {
    return engine.instanceNames;
  }
  static const std::map<Name, std::uint32_t, NameLess>& instanceIndex(const WriterEngine& engine) {
    return engine.instanceIndex;
  }
  static const std::vector<OrphanInstance>& orphanInstances(const WriterEngine& engine) {
    return engine.orphanInstances;
  }
  static const std::vector<OrphanTexture>& orphanTextures(const WriterEngine& engine) {
    return engine.orphanTextures;
  }
  static const TextureTable& textures(const WriterEngine& engine) { return engine.index.textures; }
  static const ImageInputTable& imageInputs(const WriterEngine& engine) {
    return engine.imageInputs;
  }
  static std::uint32_t flags(const WriterEngine& engine) { return engine.index.flags; }
};

}  // namespace TextureCache

#endif  // ZIB_TESTS_SUPPORT_WRITER_ENGINE_PEER_H
