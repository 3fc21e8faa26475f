#ifndef ZIB_BASE_BYTE_BUFFER_H
#define ZIB_BASE_BYTE_BUFFER_H

#include <cstdint>

#include "base/uncopyable.h"

namespace TextureCache {

// Bytes that either belong to the buffer (storage from globalAllocator, released by the
// destructor) or are borrowed from someone else (never released, grown or moved). Owned by
// one thread at a time.
class ByteBuffer : Uncopyable {
 public:
  // An empty owning buffer; resize gives it storage.
  ByteBuffer() = default;
  // A borrowed view of the caller's n bytes, held to exactly that size.
  ByteBuffer(void* borrowedBytes, std::uint32_t n)
      : bytes(static_cast<std::uint8_t*>(borrowedBytes)),
        byteCount(n),
        storageSize(n),
        isBorrowed(true) {}
  ~ByteBuffer();

  // Borrowed: true only for the current size, and nothing changes. Owning: storage never
  // shrinks; growing frees the old block before allocating and keeps no contents. False when
  // memory ran out; the buffer then holds no storage.
  bool resize(std::uint32_t n);

  std::uint8_t* data() const { return bytes; }
  std::uint32_t size() const { return byteCount; }
  std::uint32_t capacity() const { return storageSize; }
  bool borrowed() const { return isBorrowed; }

 private:
  std::uint8_t* bytes = nullptr;
  std::uint32_t byteCount = 0;
  std::uint32_t storageSize = 0;
  bool isBorrowed = false;
};

}  // namespace TextureCache

#endif  // ZIB_BASE_BYTE_BUFFER_H
