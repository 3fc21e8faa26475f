#include "writer/writer_engine.h"

#include <new>

#include "platform/platform.h"
#include "writer/publish.h"

namespace TextureCache {

WriterEngine::WriterEngine(const std::wstring& basePath)
    : index(basePath, FlagTextureLinks, 0),
      lock(basePath),
      dataFiles(index.dataFileCount),
      dataFileWritten(index.dataFileCount, false) {}

WriterEngine::~WriterEngine() {
  if (committed) return;
  // Destructors cannot throw: memory running out while committing must not end the host.
  try {
    commit();
  } catch (const std::bad_alloc&) {
    abandonCommit();
  }
  // An abandoned commit leaves the data files to close as the members go, in the order the
  // class states.
}

bool WriterEngine::writeBlob(const ByteBuffer& blob, std::uint32_t n, std::uint32_t& offset) {
  std::unique_ptr<PooledFile>& slot = dataFiles[n];
  if (!slot) {
    if (!clearOldCache()) return false;
    // A new file where the old one was; when the open fails the file retries it at the next
    // append.
    slot = std::make_unique<PooledFile>(index.dataFilePath(n), false);
    if (!slot->isOpen()) fail(WriteFailure::CannotCreate);
  }
  if (!slot->append(blob.data(), blob.size(), offset)) {
    if (failed == WriteFailure::None) failedWriteError = slot->writeError();
    fail(WriteFailure::CannotWrite);
    return false;
  }
  dataFileWritten[n] = true;
  return true;
}

bool WriterEngine::clearOldCache() {
  if (oldCacheCleared) return true;
  // Nothing of the base is touched while another writer rewrites it; its files stay as
  // they are, and so does an earlier cache.
  if (!lock.acquire()) {
    fail(lock.refusal());
    return false;
  }
  // An earlier header must never be paired with data files this writer rewrites, and on
  // Windows a data file a Reader holds cannot be replaced: the old files are all moved aside
  // first, or none is.
  // Files this writer never numbers stay as they are.
  OldCache old(index, index.dataFileCount, false);
  const WriteFailure moved = old.moveAside();
  if (moved != WriteFailure::None) {
    fail(moved);
    oldCacheStays = true;
    return false;
  }
  old.removeMoved();
  oldCacheCleared = true;
  return true;
}

void WriterEngine::fail(WriteFailure why) {
  if (failed == WriteFailure::None) failed = why;
}

bool WriterEngine::refuse(zib_api::CacheStatus why) {
  answered = why;
  return false;
}

bool WriterEngine::commitNow() {
  if (committed) return refuse(zib_api::CacheStatus::Finished);
  try {
    commit();
  } catch (const std::bad_alloc&) {
    abandonCommit();
    throw;
  }
  if (failed != WriteFailure::None) return refuse(statusOf(failed, failedWriteError));
  if (!headerPublished) return refuse(zib_api::CacheStatus::Failed);
  answered = zib_api::CacheStatus::Ok;
  return true;
}

}  // namespace TextureCache
