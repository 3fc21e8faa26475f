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
    if (!removeStaleHeader()) return false;
    // Creates the file, or empties the one an earlier cache left; when the open fails the
    // file retries it at the next append.
    slot = std::make_unique<PooledFile>(index.dataFilePath(n), false);
  }
  if (!slot->append(blob.data(), blob.size(), offset)) return false;
  dataFileWritten[n] = true;
  return true;
}

bool WriterEngine::removeStaleHeader() {
  if (staleHeaderRemoved) return true;
  // Nothing of the base is touched while another writer rewrites it; its files stay as
  // they are, and so does an earlier cache.
  if (!lock.acquire()) return false;
  // Best effort for the folder sync: some file systems cannot sync a folder, and refusing
  // every blob there would help nobody. A header that may still be there, though, leaves the
  // old cache whole rather than pair its index with new data.
  if (!TextureCache::removeStaleHeader(index.headerPath)) return false;
  staleHeaderRemoved = true;
  return true;
}

}  // namespace TextureCache
