#include "reader/data_file.h"

#include <utility>

namespace TextureCache {

DataFile::DataFile(std::wstring path, const platform::FileIdentity& identity)
    : file(std::move(path), identity) {}

bool DataFile::size(std::uint32_t& length) { return file.size(length); }

}  // namespace TextureCache
