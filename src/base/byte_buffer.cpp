#include "base/byte_buffer.h"

#include "base/allocator.h"

namespace TextureCache {

ByteBuffer::~ByteBuffer() {
  if (bytes != nullptr && !isBorrowed) globalAllocator->deallocate(bytes);
}

bool ByteBuffer::resize(std::uint32_t n) {
  if (isBorrowed) return n == byteCount;
  byteCount = n;
  if (n <= storageSize) return true;
  if (bytes != nullptr) globalAllocator->deallocate(bytes);
  bytes = static_cast<std::uint8_t*>(globalAllocator->allocate(n));
  if (bytes == nullptr) {
    // Claim nothing we do not hold.
    byteCount = 0;
    storageSize = 0;
    return false;
  }
  storageSize = n;
  return true;
}

}  // namespace TextureCache
