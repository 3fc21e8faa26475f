#include "reader/data_file.h"

#include <utility>

namespace TextureCache {

DataFile::DataFile(std::wstring path) : file(std::move(path), true) {}

bool DataFile::readAt(void* destination, std::uint32_t length, std::uint32_t offset) {
  ScopedLock guard(lock);
  return file.readAt(destination, length, offset);
}

bool DataFile::size(std::uint32_t& length) {
  ScopedLock guard(lock);
  return file.size(length);
}

}  // namespace TextureCache
