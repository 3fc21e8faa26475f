#include "writer/cache_lock.h"

#include <cerrno>
#include <new>

#include "storage/file_pool.h"

namespace TextureCache {

CacheLock::CacheLock(const std::wstring& basePath) : lockPath(basePath + L".lock.zib") {}

CacheLock::~CacheLock() { release(); }

void CacheLock::release() {
  if (stream == nullptr) return;
  // Removed while still held where the system allows it: whoever opened the file before
  // sees, once the lock is theirs, that the path no longer names it, and tries again. Where
  // an open file cannot be removed (Windows), it goes once closed; whoever holds it by then
  // keeps it, and the removal fails.
  try {
    platform::FileSystem& files = platform::fileSystem();
    const bool removed = files.remove(lockPath);
    stream.reset();
    if (!removed) files.remove(lockPath);
  } catch (const std::bad_alloc&) {
    // The file stays, unlocked once the stream closes; the next writer takes it over.
  }
  stream.reset();
}

bool CacheLock::acquire() {
  if (stream != nullptr) return true;
  platform::FileSystem& files = platform::fileSystem();
  // A few rounds: each lost one means another writer released the file in between.
  for (int round = 0; round < 8; ++round) {
    int error = 0;
    std::unique_ptr<platform::Stream> opened =
        files.open(lockPath, platform::StreamMode::Append, error);
    if (opened == nullptr) {
      // Another writer's lock is no error of a file; anything else is reported like one.
      lostToAnotherWriter = error == EACCES;
      if (!lostToAnotherWriter) reportWriteOpenFailure(error);
      return false;
    }
    // The lock is that of the path only while the path still names the file locked.
    platform::FileIdentity mine;
    platform::FileIdentity named;
    if (opened->identify(mine) && files.identify(lockPath, named) && mine.device == named.device &&
        mine.file == named.file) {
      stream = std::move(opened);
      return true;
    }
  }
  lostToAnotherWriter = true;
  return false;
}

}  // namespace TextureCache
