/*
 * Lets tests look into the file pool by taking its mutex and reading its fields directly. The
 * counts come from the pool's list of open files or its own counter, while the switch for views is
 * an atomic read and set without the mutex.
 */
#include "support/file_pool_peer.h"

namespace TextureCache {

std::size_t FilePoolTestPeer::countOpen(bool inUse) {
  FilePool& pool = FilePool::instance();
  ScopedLock lock(pool.mutex);
  std::size_t count = 0;
  for (PooledFile* file = pool.firstOpen; file != nullptr; file = file->nextOpen) {
    // True for a lease in use when inUse is true, and for an idle one when it is false.
    if (file->lease.idle() != inUse) ++count;
  }
  return count;
}

std::uint32_t FilePoolTestPeer::inUseCount() { return static_cast<std::uint32_t>(countOpen(true)); }

std::size_t FilePoolTestPeer::idleCount() { return countOpen(false); }

std::size_t FilePoolTestPeer::openStreamCount() {
  FilePool& pool = FilePool::instance();
  ScopedLock lock(pool.mutex);
  return pool.openCount;
}

bool FilePoolTestPeer::holdsStream(const PooledFile& file) {
  ScopedLock lock(FilePool::instance().mutex);
  return file.stream != nullptr;
}

bool FilePoolTestPeer::holdsView(const PooledFile& file) {
  ScopedLock lock(FilePool::instance().mutex);
  return file.view != nullptr;
}

const std::uint8_t* FilePoolTestPeer::viewBytes(const PooledFile& file) {
  ScopedLock lock(FilePool::instance().mutex);
  return file.view != nullptr ? file.view->at(0, 0) : nullptr;
}

bool FilePoolTestPeer::viewsMade() {
  // Both must hold: the platform can map files and views are switched on.
  return platform::mapsFiles() && PooledFile::viewsWanted.load(std::memory_order_relaxed);
}

void FilePoolTestPeer::makeViews(bool wanted) {
  PooledFile::viewsWanted.store(wanted, std::memory_order_relaxed);
}

}  // namespace TextureCache
