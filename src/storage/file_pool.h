#ifndef ZIB_STORAGE_FILE_POOL_H
#define ZIB_STORAGE_FILE_POOL_H

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "api/uncopyable.h"
#include "platform/platform.h"
#include "storage/mutex.h"

namespace TextureCache {

class FilePool;

// One file of the cache, opened lazily through the process-wide FilePool. Every operation
// is a complete acquire ... release bracket, so the pool may close the stream between
// operations; it then reopens transparently where this object left off. One caller at a
// time per object; any thread may be that caller. Exists only while the library is loaded.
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
  // longer than 32-bit sizes can describe. A file for writing reports what it has appended.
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

  // Makes `stream` usable for one operation; false when it cannot be opened now.
  bool acquire();
  // Hands the stream back as the most recently released idle stream. Never allocates.
  void release();
  // Ends an operation whose failed write may have left the file out of step with
  // `position`: the stream is closed, so the next operation reopens and checks the length.
  void discard();
  // Under the pool mutex, with room made.
  bool openStream();

  // Wider than any 32-bit length, so every measurable length can be cached.
  static constexpr std::uint64_t kUnmeasured = UINT64_MAX;

  const bool forReading;
  bool opened = false;
  const std::wstring path;
  std::unique_ptr<platform::Stream> stream;  // guarded by the pool mutex
  // Reading: the offset after the last read. Writing: the bytes appended so far, which is
  // the file's length, since the file was created empty.
  std::uint32_t position = 0;
  std::uint64_t cachedSize = kUnmeasured;  // files for reading only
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

  using StreamSlot = std::unique_ptr<platform::Stream>*;

  FilePool();
  static FilePool& instance();

  // Closes idle streams, released longest ago first, until one more open stream stays
  // within the cap or no idle stream is left: streams in use are never closed.
  void makeRoom();

  // Declared first: the idle list comes into being before the mutex.
  std::list<StreamSlot> idleList;  // most recently released first
  // List nodes that acquire reserves for the matching release, so that handing a stream
  // back never allocates and cannot fail. About one per stream in use.
  std::list<StreamSlot> spareNodes;
  Mutex& mutex;
  std::uint32_t inUseCount = 0;
};

}  // namespace TextureCache

#endif  // ZIB_STORAGE_FILE_POOL_H
