#include <cstring>

#include "writer/writer_engine.h"

namespace TextureCache {

bool WriterEngine::addMorvaImageInput(const Name& name, const void* data, std::uint32_t size) {
  answered = zib_api::CacheStatus::Ok;
  // Set on every call: the header then ends with the image-input table.
  index.flags |= FlagImageInputs;

  const auto known = imageInputs.find(name);
  if (known != imageInputs.end()) {
    ++known->second.useCount;
    return true;
  }

  ImageInputEntry entry;
  entry.useCount = 1;
  if (size != 0 && data != nullptr) {
    // Without a copy or without the bytes on disk the input is kept as one without data:
    // its entry must never point at bytes that are not there.
    ByteBuffer copy;
    if (copy.resize(size)) {
      std::memcpy(copy.data(), data, size);
      std::uint32_t offset = 0;
      if (writeBlob(copy, 0, offset)) entry.blob = BlobEntry{0, offset, 0, size};
    }
  }
  imageInputs.emplace(name, entry);
  return true;
}

}  // namespace TextureCache
