#ifndef ZIB_TESTS_SUPPORT_FILE_POOL_PEER_H
#define ZIB_TESTS_SUPPORT_FILE_POOL_PEER_H

#include <cstddef>
#include <cstdint>

#include "storage/file_pool.h"

namespace TextureCache {

// Reads the pool's bookkeeping under its mutex, so tests can watch streams being lent out,
// parked and evicted. Only between operations: never while the object is in use elsewhere.
class FilePoolTestPeer {
 public:
  static std::uint32_t inUseCount();
  static std::size_t idleCount();
  // Every open stream is either in use or idle.
  static std::size_t openStreamCount();
  static bool holdsStream(const PooledFile& file);
};

}  // namespace TextureCache

#endif  // ZIB_TESTS_SUPPORT_FILE_POOL_PEER_H
