#ifndef ZIB_STORAGE_WHOLE_FILE_H
#define ZIB_STORAGE_WHOLE_FILE_H

#include <cstdint>
#include <memory>
#include <string>

#include "base/byte_buffer.h"

namespace TextureCache {

// A header goes to and from its file in one piece: the format encodes and decodes bytes in
// memory, and these two do the file step around it.

// The whole file at `path` in one buffer from globalAllocator, read with one read; null when
// it cannot be opened, measured, allocated or read.
std::unique_ptr<ByteBuffer> readWholeFile(const std::wstring& path);
// The same, with the C runtime error number of a null answer in `error` (the open's, ENOMEM
// for the buffer, EIO for a read that fell short or a length past 32 bits).
std::unique_ptr<ByteBuffer> readWholeFile(const std::wstring& path, int& error);

// Writes `length` bytes to a new file at `path` and flushes them to stable storage before it
// returns, so that a caller may rename the file into place at once. False when the file could
// not be created (also when anything has the name already, which stays untouched) or written,
// or the flush failed; a file it created is then incomplete.
bool writeWholeFile(const std::wstring& path, const void* bytes, std::uint32_t length);

}  // namespace TextureCache

#endif  // ZIB_STORAGE_WHOLE_FILE_H
