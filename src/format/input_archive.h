#ifndef ZIB_FORMAT_INPUT_ARCHIVE_H
#define ZIB_FORMAT_INPUT_ARCHIVE_H

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "base/byte_buffer.h"
#include "base/uncopyable.h"
#include "format/cache_index.h"
#include "format/coding.h"

namespace TextureCache {

// The one error of reading a header: the bytes end before a field, or a length or count
// claims more than the bytes that remain. Only the header load catches it.
class DeserializationError : public std::runtime_error {
 public:
  DeserializationError() : std::runtime_error("Deserialization failed") {}
};

// Reads header primitives out of one in-memory copy of the whole file. A header is outside
// input: every read is checked against the bytes that remain and nothing is sized from a
// claim before that check, so no byte string can make it read out of bounds or allocate
// more than the file could describe. Lives for one header load, in one thread.
class InputArchive : Uncopyable {
 public:
  // Takes ownership of the file's bytes (never null).
  explicit InputArchive(std::unique_ptr<ByteBuffer> fileBytes);
  // Parses bytes the caller keeps alive for the archive's lifetime.
  InputArchive(const std::uint8_t* bytes, std::uint32_t n);

  // The index being filled; record readers consult its flags and data-file count, so it is
  // set as soon as the flags have been read and before any texture entry.
  void setIndex(CacheIndex& target) { cacheIndex = &target; }
  CacheIndex& index() const { return *cacheIndex; }

  // Copies the next n bytes, or raises without moving when fewer remain.
  void readBytes(void* destination, std::uint32_t n);
  // Inline and straight from the buffer, without a call or a copy apiece: a texture entry is
  // a few dozen of these.
  std::uint8_t readU8() { return *take(1); }
  std::uint16_t readU16() { return decodeU16(take(2)); }
  std::uint32_t readU32() { return decodeU32(take(4)); }
  // Moves past n bytes, or raises without moving when fewer remain.
  void skip(std::uint32_t n) { take(n); }
  // The next n bytes in place, valid as long as the archive's bytes are; moves past them, or
  // raises without moving when fewer remain.
  const std::uint8_t* readInPlace(std::uint32_t n) { return take(n); }
  void readString(std::string& destination);
  // The next string in place, valid as long as the archive's bytes are.
  std::string_view readStringView() {
    const std::uint32_t length = readU32();
    return {reinterpret_cast<const char*>(take(length)), length};
  }
  // An element count, raising unless the remaining bytes could hold that many elements of
  // the sequence's smallest wire size; after it, reserving `count` elements is safe.
  std::uint32_t readCount(std::uint32_t smallestElementSize);

  // The bytes read, in place; position() is an offset into them.
  const std::uint8_t* bytes() const { return data; }
  // Ownership of the bytes, to outlive the archive; reading goes on over them. Null unless
  // the archive owned them and still does.
  std::unique_ptr<ByteBuffer> takeBytes() { return std::move(owned); }

  std::uint32_t position() const { return offset; }
  std::uint32_t size() const { return byteCount; }
  std::uint32_t remaining() const { return byteCount - offset; }

 private:
  // The next n bytes, moving past them, or raises without moving when fewer remain.
  const std::uint8_t* take(std::uint32_t n) {
    if (n > remaining()) throw DeserializationError();
    const std::uint8_t* at = data + offset;
    offset += n;
    return at;
  }

  std::unique_ptr<ByteBuffer> owned;
  const std::uint8_t* data;
  std::uint32_t byteCount;
  std::uint32_t offset = 0;
  CacheIndex* cacheIndex = nullptr;
};

}  // namespace TextureCache

#endif  // ZIB_FORMAT_INPUT_ARCHIVE_H
