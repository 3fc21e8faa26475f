#ifndef ZIB_WRITER_CACHE_LOCK_H
#define ZIB_WRITER_CACHE_LOCK_H

#include <memory>
#include <string>

#include "base/uncopyable.h"
#include "platform/platform.h"
#include "writer/write_failure.h"

namespace TextureCache {

// The right to rewrite the cache at one base path, held by at most one writer at a time in
// any process: the exclusive open of BASE.lock.zib. Taken before a writer touches any file
// of the cache and given up when it is done, removing the lock file again. A writer killed
// while holding it leaves the file behind, unlocked; the next writer takes it over. The lock
// file is always empty: a link, or anything but an empty regular file, at its name is
// somebody else's and is neither followed nor changed; the lock is then refused. Taking the
// lock, a writer also removes the temporaries killed writers left at the base.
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
  // Why the last acquire failed: Locked (another writer holds it), ForeignFile (a link
  // or another file has its name) or CannotCreate.
  WriteFailure refusal() const { return refused; }
  // Whether the last failed acquire met another writer's lock, rather than a lock file that
  // cannot be had there.
  bool heldElsewhere() const { return refused == WriteFailure::Locked; }

 private:
  std::wstring base;
  std::wstring lockPath;
  std::unique_ptr<platform::Stream> stream;
  WriteFailure refused = WriteFailure::None;
};

}  // namespace TextureCache

#endif  // ZIB_WRITER_CACHE_LOCK_H
