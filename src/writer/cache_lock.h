#ifndef ZIB_WRITER_CACHE_LOCK_H
#define ZIB_WRITER_CACHE_LOCK_H

#include <memory>
#include <string>

#include "base/uncopyable.h"
#include "platform/platform.h"

namespace TextureCache {

// The right to rewrite the cache at one base path, held by at most one writer at a time in
// any process: the exclusive open of BASE.lock.zib. Taken before a writer touches any file
// of the cache and given up when it is done, removing the lock file again. A writer killed
// while holding it leaves the file behind, unlocked; the next writer takes it over.
class CacheLock : Uncopyable {
 public:
  explicit CacheLock(const std::wstring& basePath);
  ~CacheLock();

  // False when another writer holds it, or the lock file cannot be had.
  bool acquire();
  // Removes the lock file and gives the lock up; nothing when not held.
  void release();
  bool held() const { return stream != nullptr; }
  const std::wstring& path() const { return lockPath; }
  // Whether the last failed acquire met another writer's lock, rather than a lock file that
  // cannot be created there.
  bool heldElsewhere() const { return lostToAnotherWriter; }

 private:
  std::wstring lockPath;
  std::unique_ptr<platform::Stream> stream;
  bool lostToAnotherWriter = false;
};

}  // namespace TextureCache

#endif  // ZIB_WRITER_CACHE_LOCK_H
