#include "writer/cache_lock.h"

#include <cerrno>
#include <cstdint>
#include <new>

#include "storage/file_pool.h"
#include "writer/publish.h"

namespace TextureCache {

CacheLock::CacheLock(const std::wstring& basePath)
    : base(basePath), lockPath(basePath + L".lock.zib") {}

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
  refused = WriteFailure::None;
  platform::FileSystem& files = platform::fileSystem();
  // A few rounds: each lost one means another writer released the file in between.
  for (int round = 0; round < 8; ++round) {
    int error = 0;
    std::unique_ptr<platform::Stream> opened =
        files.open(lockPath, platform::StreamMode::OpenOrCreate, error);
    if (opened == nullptr) {
      // Another writer's lock, and somebody's link or file, are no errors of a file;
      // anything else is reported like one.
      // (Windows refuses a folder as it refuses a held file: its kind tells them apart.)
      const bool notAFile = error == ENXIO || error == EISDIR ||
                            files.entryKind(lockPath) == platform::EntryKind::Other;
      if (error == EACCES && !notAFile) {
        refused = WriteFailure::Locked;
      } else if (notAFile) {
        refused = WriteFailure::ForeignFile;
      } else {
        refused = WriteFailure::CannotCreate;
        reportWriteOpenFailure(error);
      }
      return false;
    }
    // Nothing ever writes into a lock file.
    std::uint64_t length = 0;
    if (!opened->length(length) || length != 0) {
      refused = WriteFailure::ForeignFile;
      return false;
    }
    // The lock is that of the path only while the path still names the file locked.
    platform::FileIdentity mine;
    platform::FileIdentity named;
    if (opened->identify(mine) && files.identify(lockPath, named) && mine.device == named.device &&
        mine.file == named.file && mine.fileHigh == named.fileHigh) {
      stream = std::move(opened);
      // No other writer of the base lives now: temporaries there are those of killed ones.
      removeLeftovers(base);
      return true;
    }
  }
  refused = WriteFailure::Locked;
  return false;
}

}  // namespace TextureCache
