#ifndef ZIB_STORAGE_FILE_POOL_H
#define ZIB_STORAGE_FILE_POOL_H

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "api/uncopyable.h"
#include "platform/platform.h"

namespace TextureCache {

class FilePool;

// One file of the cache, opened lazily through the process-wide FilePool. Every operation
// is a complete acquire ... release bracket, so the pool may close the stream between
// operations; it then reopens transparently where this object left off. One caller at a
// time per object; any thread may be that caller.
class PooledFile : Uncopyable {
 public:
  // Opens at once: a file for writing is created (or truncated) before the constructor
  // returns; the stream then waits in the pool as idle.
  PooledFile(std::wstring path, bool forReading);
  ~PooledFile();

  bool isOpen() const { return opened; }
  const std::wstring& filePath() const { return path; }

  // All `length` bytes at `offset`, or false: the stream cannot be opened now, or the file
  // ends before offset + length.
  bool readAt(void* destination, std::uint32_t length, std::uint32_t offset);
  // The next `length` bytes after the previous read, or false as readAt.
  bool read(void* destination, std::uint32_t length);
  // The length of the file, measured once. False when the file cannot be opened or is
  // longer than 32-bit sizes can describe.
  bool size(std::uint32_t& length);
  // Appends and gives the offset at which the bytes begin. False, with nothing counted, when
  // the stream cannot be opened, the write falls short, or the file would end past byte
  // 2^32 - 1.
  bool append(const void* source, std::uint32_t length, std::uint32_t& offset);
  // Flushes what was appended and puts it on stable storage.
  bool syncToDisk();

 private:
  friend class FilePool;
  friend class FilePoolTestPeer;

  bool acquire();
  void release();
  bool openStream();

  static constexpr std::uint32_t kUnmeasured = 0xFFFFFFFF;

  const bool forReading;
  bool opened = false;
  const std::wstring path;
  std::unique_ptr<platform::Stream> stream;  // guarded by the pool mutex
  std::uint32_t position = 0;
  std::uint32_t cachedSize = kUnmeasured;
};

// Lends out streams so that at most kMaxOpenStreams are open while fewer are in use; idle
// streams released longest ago are closed first. One per process, from library load to
// unload. Its mutex guards its counters and the `stream` slot of every PooledFile; it is
// held only for bookkeeping and for closing evicted streams.
class FilePool : Uncopyable {
 public:
  static constexpr std::uint32_t kMaxOpenStreams = 32;

  static void setUp();
  static void tearDown();

 private:
  friend class PooledFile;
  friend class FilePoolTestPeer;

  FilePool() = default;
};

}  // namespace TextureCache

#endif  // ZIB_STORAGE_FILE_POOL_H
