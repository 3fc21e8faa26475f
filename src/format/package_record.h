#ifndef ZIB_FORMAT_PACKAGE_RECORD_H
#define ZIB_FORMAT_PACKAGE_RECORD_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/uncopyable.h"
#include "format/cache_index.h"

namespace TextureCache {

// A buffer that the engine allocated in one of its contexts; handed back to that context,
// exactly once, when the holder goes.
struct EngineBuffer : Uncopyable {
  EngineBuffer(void* engineBuffer, void* engineContext)
      : buffer(engineBuffer), context(engineContext) {}
  ~EngineBuffer();

  void* buffer;
  std::uint32_t firstWord = 0;
  std::uint32_t secondWord = 0;
  void* context;
};

using EngineBufferMap =
    std::map<std::uint32_t, std::map<std::uint32_t, std::unique_ptr<EngineBuffer>>>;

// One Morva package of the writer, identified by its position in the writer's records.
struct PackageRecord {
  std::uint32_t storage = Unset;
  std::vector<std::uint32_t> blobIndices;  // writer only: archive first, then instance data
  std::vector<BlobEntry> blobEntries;      // filled at commit, one per blob written
  std::uint32_t dataFileIndex = 0;
  // In memory only, and never filled by this library.
  std::shared_ptr<void> engineHandle;
  EngineBufferMap engineBuffers;

  PackageRecord() = default;
  PackageRecord(PackageRecord&&) noexcept = default;
  PackageRecord& operator=(PackageRecord&&) noexcept = default;
  // The engine buffers go before the share of the engine handle.
  ~PackageRecord() { engineBuffers.clear(); }
};

}  // namespace TextureCache

#endif  // ZIB_FORMAT_PACKAGE_RECORD_H
