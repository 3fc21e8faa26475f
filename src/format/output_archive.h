#ifndef ZIB_FORMAT_OUTPUT_ARCHIVE_H
#define ZIB_FORMAT_OUTPUT_ARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/byte_buffer.h"
#include "base/uncopyable.h"
#include "format/cache_index.h"

namespace TextureCache {

// Encodes header primitives one after the other into one buffer from globalAllocator, which
// grows geometrically; the caller then writes the bytes out in one step. Lives for one header
// write, in the committing thread; borrows the index (consulted for the conditional fields).
// A write that finds no memory, or a string or count beyond 32 bits, makes the archive fail
// for good, so that a header that was not encoded whole is never written out.
class OutputArchive : Uncopyable {
 public:
  explicit OutputArchive(const CacheIndex& index) : cacheIndex(index) {}

  void writeBytes(const void* bytes, std::uint32_t n);
  void writeU8(std::uint8_t value);
  void writeU16(std::uint16_t value);
  void writeU32(std::uint32_t value);
  // Byte count, then the bytes; a string longer than a 32-bit count can say fails the archive.
  void writeString(std::string_view text);
  // The element count of a sequence; one beyond 32 bits fails the archive.
  void writeCount(std::size_t count);

  const CacheIndex& index() const { return cacheIndex; }
  // True while every byte handed to the archive has been kept.
  bool ok() const { return !failed; }
  // The bytes written so far, in place, valid until the next write.
  const std::uint8_t* bytes() const { return buffer != nullptr ? buffer->data() : nullptr; }
  std::uint32_t size() const { return written; }

 private:
  // Room for n more bytes, keeping those written; false when memory ran out or the total
  // would pass 32 bits.
  bool makeRoom(std::uint32_t n);

  const CacheIndex& cacheIndex;
  std::unique_ptr<ByteBuffer> buffer;  // its size() is the room, its first `written` bytes the
  std::uint32_t written = 0;           // header so far
  bool failed = false;
};

}  // namespace TextureCache

#endif  // ZIB_FORMAT_OUTPUT_ARCHIVE_H
