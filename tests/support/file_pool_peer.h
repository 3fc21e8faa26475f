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
  // Whether the stream holds a view of its file.
  static bool holdsView(const PooledFile& file);
  // The first byte of the stream's view; null without one.
  static const std::uint8_t* viewBytes(const PooledFile& file);
  // Whether read-mode streams of native files are mapped: where the build maps files, unless
  // turned off.
  static bool viewsMade();
  // Off: every read-mode stream reads by positioned reads, as where mapping fails.
  static void makeViews(bool wanted);

 private:
  // Open streams with users (in use) or without (idle).
  static std::size_t countOpen(bool inUse);
};

// Views wanted or not for as long as it lives; the setting before it comes back after.
class ScopedViews {
 public:
  explicit ScopedViews(bool wanted) : before(PooledFile::viewsWanted.load()) {
    FilePoolTestPeer::makeViews(wanted);
  }
  ~ScopedViews() { FilePoolTestPeer::makeViews(before); }
  ScopedViews(const ScopedViews&) = delete;
  ScopedViews& operator=(const ScopedViews&) = delete;

 private:
  const bool before;
};

}  // namespace TextureCache

#endif  // ZIB_TESTS_SUPPORT_FILE_POOL_PEER_H
