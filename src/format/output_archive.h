#ifndef ZIB_FORMAT_OUTPUT_ARCHIVE_H
#define ZIB_FORMAT_OUTPUT_ARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/uncopyable.h"
#include "format/cache_index.h"

namespace TextureCache {

class PooledFile;

// Writes header primitives one by one, each as its own append to the header file; the file's
// stream buffers them, so the archive keeps no buffer of its own. Lives for one header write,
// in the committing thread; borrows the file and the index (consulted for the conditional
// fields). Any append that fails makes the archive fail for good, so that a header that was
// not written whole is never renamed into place.
class OutputArchive : Uncopyable {
 public:
  OutputArchive(PooledFile& target, const CacheIndex& index) : file(target), cacheIndex(index) {}

  void writeBytes(const void* bytes, std::uint32_t n);
  void writeU8(std::uint8_t value);
  void writeU16(std::uint16_t value);
  void writeU32(std::uint32_t value);
  // Byte count, then the bytes; a string longer than a 32-bit count can say fails the archive.
  void writeString(std::string_view text);
  // The element count of a sequence; one beyond 32 bits fails the archive.
  void writeCount(std::size_t count);

  const CacheIndex& index() const { return cacheIndex; }
  // True while every byte handed to the archive has been appended.
  bool ok() const { return !failed; }

 private:
  PooledFile& file;
  const CacheIndex& cacheIndex;
  bool failed = false;
};

}  // namespace TextureCache

#endif  // ZIB_FORMAT_OUTPUT_ARCHIVE_H
