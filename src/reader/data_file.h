#ifndef ZIB_READER_DATA_FILE_H
#define ZIB_READER_DATA_FILE_H

#include <cstdint>
#include <string>
#include <utility>

#include "base/uncopyable.h"
#include "storage/file_pool.h"

namespace TextureCache {

// One data file of an open cache: a read-mode pooled file. Any number of threads may read
// it at once; their positioned reads share one stream and take no lock of this file. Owned
// by the ReaderEngine that opened the cache.
class DataFile : Uncopyable {
 public:
  // Opens the file at once; whether that first open worked is not kept: every operation
  // tries again while the file cannot be opened. Every open must find the file with the
  // identity the cache was opened with; once one finds another, every read fails.
  DataFile(std::wstring path, const platform::FileIdentity& identity);

  // All `length` bytes at `offset`, or false (no stream now, or the file ends first).
  bool readAt(void* destination, std::uint32_t length, std::uint32_t offset) {
    return file.readAt(destination, length, offset);
  }
  // Hands `consume` the `length` bytes at `offset`, as PooledFile::consumeAt.
  template <typename Consume>
  bool consumeAt(std::uint32_t offset, std::uint32_t length, ByteBuffer& spare, Consume&& consume) {
    return file.consumeAt(offset, length, spare, std::forward<Consume>(consume));
  }
  // The file's length, measured by the first call that can open it.
  bool size(std::uint32_t& length);
  // Whether an open found another file under the name than the one the cache was opened
  // with.
  bool replaced() const { return file.replaced(); }

 private:
  PooledFile file;
};

}  // namespace TextureCache

#endif  // ZIB_READER_DATA_FILE_H
