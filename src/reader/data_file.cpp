#include "reader/data_file.h"

#include <utility>

namespace TextureCache {

DataFile::DataFile(std::wstring path, const platform::FileIdentity& identity)
    : file(std::move(path), identity) {}

bool DataFile::readAt(void* destination, std::uint32_t length, std::uint32_t offset) {
  return file.readAt(destination, length, offset);
}

bool DataFile::size(std::uint32_t& length) { return file.size(length); }

}  // namespace TextureCache
