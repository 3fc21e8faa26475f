#include "support/file_pool_peer.h"

namespace TextureCache {

std::uint32_t FilePoolTestPeer::inUseCount() {
  FilePool& pool = FilePool::instance();
  ScopedLock lock(pool.mutex);
  return pool.inUseCount;
}

std::size_t FilePoolTestPeer::idleCount() {
  FilePool& pool = FilePool::instance();
  ScopedLock lock(pool.mutex);
  return pool.idleList.size();
}

std::size_t FilePoolTestPeer::openStreamCount() {
  FilePool& pool = FilePool::instance();
  ScopedLock lock(pool.mutex);
  return pool.inUseCount + pool.idleList.size();
}

bool FilePoolTestPeer::holdsStream(const PooledFile& file) {
  ScopedLock lock(FilePool::instance().mutex);
  return file.stream != nullptr;
}

}  // namespace TextureCache
