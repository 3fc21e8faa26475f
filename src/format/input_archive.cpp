#include "format/input_archive.h"

#include <cstring>
#include <utility>

namespace TextureCache {

InputArchive::InputArchive(std::unique_ptr<ByteBuffer> fileBytes)
    : owned(std::move(fileBytes)), data(owned->data()), byteCount(owned->size()) {}

InputArchive::InputArchive(const std::uint8_t* bytes, std::uint32_t n)
    : data(bytes), byteCount(n) {}

void InputArchive::readBytes(void* destination, std::uint32_t n) {
  if (n > remaining()) throw DeserializationError();
  if (n == 0) return;
  std::memcpy(destination, data + offset, n);
  offset += n;
}

void InputArchive::readString(std::string& destination) {
  destination.clear();
  const std::uint32_t length = readU32();
  if (length > remaining()) throw DeserializationError();
  if (length == 0) return;
  destination.assign(reinterpret_cast<const char*>(data + offset), length);
  offset += length;
}

std::uint32_t InputArchive::readCount(std::uint32_t smallestElementSize) {
  const std::uint32_t count = readU32();
  if (static_cast<std::uint64_t>(count) * smallestElementSize > remaining()) {
    throw DeserializationError();
  }
  return count;
}

}  // namespace TextureCache
