#include "writer/writer_engine.h"

#include <cerrno>
#include <new>

#include "platform/platform.h"

namespace TextureCache {
namespace {

// After a failed removal only "no such file" lets a writer go on. A failed status query
// proves nothing (the header may well be there), so ask the way that tells that answer
// apart from every other failure.
bool knownAbsent(platform::FileSystem& files, const std::wstring& path) {
  int error = 0;
  return files.open(path, platform::StreamMode::Read, error) == nullptr && error == ENOENT;
}

}  // namespace

WriterEngine::WriterEngine(const std::wstring& basePath)
    : index(basePath, FlagTextureLinks, 0),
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
  platform::FileSystem& files = platform::fileSystem();
  if (files.remove(index.headerPath)) {
    // The removal should reach the disk before any data file is emptied, or a power loss
    // could bring the old header back over rewritten data. Best effort: some file systems
    // cannot sync a folder, and refusing every blob there would help nobody.
    files.syncDirectoryOf(index.headerPath);
  } else if (!knownAbsent(files, index.headerPath)) {
    return false;  // leave the old cache whole rather than pair its index with new data
  }
  staleHeaderRemoved = true;
  return true;
}

}  // namespace TextureCache
