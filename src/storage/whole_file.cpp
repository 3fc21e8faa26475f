#include "storage/whole_file.h"

#include <cerrno>

#include "storage/file_pool.h"

namespace TextureCache {

std::unique_ptr<ByteBuffer> readWholeFile(const std::wstring& path) {
  int error = 0;
  return readWholeFile(path, error);
}

std::unique_ptr<ByteBuffer> readWholeFile(const std::wstring& path, int& error) {
  error = 0;
  PooledFile file(path, true);
  if (!file.isOpen()) {
    error = file.openError() != 0 ? file.openError() : EIO;
    return nullptr;
  }
  std::uint32_t length = 0;
  error = EIO;
  if (!file.size(length)) return nullptr;
  // The buffer is as long as the file really is, so no claim inside it can enlarge it.
  auto bytes = std::make_unique<ByteBuffer>();
  if (!bytes->resize(length)) {
    error = ENOMEM;
    return nullptr;
  }
  if (length > 0 && !file.read(bytes->data(), length)) return nullptr;
  error = 0;
  return bytes;
}

bool writeWholeFile(const std::wstring& path, const void* bytes, std::uint32_t length) {
  PooledFile file(path, false);
  if (!file.isOpen()) return false;
  std::uint32_t offset = 0;  // where the bytes landed: the start of a fresh file
  if (length > 0 && !file.append(bytes, length, offset)) return false;
  return file.syncToDisk();
}

}  // namespace TextureCache
