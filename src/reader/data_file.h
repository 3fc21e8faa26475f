#ifndef ZIB_READER_DATA_FILE_H
#define ZIB_READER_DATA_FILE_H

#include <cstdint>
#include <string>

#include "api/uncopyable.h"
#include "storage/file_pool.h"
#include "storage/mutex.h"

namespace TextureCache {

// One data file of an open cache: a read-mode pooled file and the lock that lets any number
// of threads share it, one operation at a time. Owned by the ReaderEngine that opened the
// cache. The lock is always taken before the pool's mutex, never the other way round.
class DataFile : Uncopyable {
 public:
  // Opens the file at once; whether that first open worked is not kept: every operation
  // tries again while the file cannot be opened.
  explicit DataFile(std::wstring path);

  // All `length` bytes at `offset`, or false (no stream now, or the file ends first).
  bool readAt(void* destination, std::uint32_t length, std::uint32_t offset);
  // The file's length, measured by the first call that can open it.
  bool size(std::uint32_t& length);

 private:
  PooledFile file;
  Mutex lock;
};

}  // namespace TextureCache

#endif  // ZIB_READER_DATA_FILE_H
