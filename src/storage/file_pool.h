#ifndef ZIB_STORAGE_FILE_POOL_H
#define ZIB_STORAGE_FILE_POOL_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/byte_buffer.h"
#include "base/uncopyable.h"
#include "platform/platform.h"
#include "storage/mutex.h"
#include "storage/stream_lease.h"

namespace TextureCache {

class FilePool;
class PooledFile;

// Streams a caller evicted under the pool mutex, to be closed by that caller once it has
// let go of the mutex and before it opens its own: a close takes about as long as an open,
// and every caller that must open a file waits for the mutex. Each stays closing, and so
// unusable, until its close is done; beyond kMost, the pool closes them under the mutex.
struct EvictedStreams {
  static constexpr std::uint32_t kMost = 4;
  PooledFile* files[kMost] = {};
  std::uint32_t count = 0;
};

// The console line of a file that cannot be opened for writing.
void reportWriteOpenFailure(int error);

// One file of the cache, opened lazily through the process-wide FilePool. Every operation
// is a complete acquire ... release bracket, so the pool may close the stream between
// operations; it then reopens transparently where this object left off. readAt and size may
// run in any number of threads at once, all on one stream; read, append and syncToDisk
// belong to one caller at a time. Exists only while the library is loaded.
class PooledFile : Uncopyable {
 public:
  // Opens at once: a file for writing is created before the constructor returns, new (it
  // fails when anything has the name); the stream then waits in the pool as idle.
  PooledFile(std::wstring path, bool forReading);
  // For reading a file that must stay the one a status query found: every open, the first
  // and each one after an eviction, compares the opened file with `expected`. Once one
  // differs the file was replaced or rewritten, and no operation opens it again.
  PooledFile(std::wstring path, const platform::FileIdentity& expected);
  ~PooledFile();

  bool isOpen() const { return opened; }
  // The C runtime error number of the latest open that the system refused; 0 when none was.
  int openError() const { return lastOpenError.load(std::memory_order_relaxed); }
  // The C runtime error number of the latest append or sync that failed in the system (ENOSPC
  // for a full disk); 0 when none did or the system gave none.
  int writeError() const { return lastWriteError.load(std::memory_order_relaxed); }
  // Whether an open found another file than the expected one.
  bool replaced() const { return foundReplaced.load(std::memory_order_acquire); }

  // All `length` bytes at `offset`, or false: the stream cannot be opened now, or the file
  // ends before offset + length.
  bool readAt(void* destination, std::uint32_t length, std::uint32_t offset);
  // Hands `consume` the `length` bytes at `offset` and answers what it answers: straight from
  // the stream's view where it has one, read into `spare` first where it has none or the
  // view was retired meanwhile (then `consume` may run twice). False without calling it as
  // readAt; false also when a page of the view could not be read meanwhile, whatever
  // `consume` answered.
  template <typename Consume>
  bool consumeAt(std::uint32_t offset, std::uint32_t length, ByteBuffer& spare, Consume&& consume);
  // The next `length` bytes after the previous complete read by read(), or false as readAt.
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
  friend class ScopedViews;

  using Use = StreamLease::Token;

  PooledFile(std::wstring path, bool forReading, std::optional<platform::FileIdentity> expected);

  // Makes `stream` usable for one operation; false when it cannot be opened now. An open
  // stream, idle or in use, is taken without the pool mutex.
  bool acquire(Use& use);
  // The rest of acquire, once the stream was found not open: the bookkeeping under the pool
  // mutex, the close of what it evicted and the open after it.
  bool acquireClosed(Use& use);
  // Ends one caller's use; the last one leaves the stream idle. Takes no lock and never
  // allocates.
  void release(Use use);
  // Ends an operation whose failed write may have left the file out of step with
  // `position`, or that found the view damaged: the stream is closed once no one uses it,
  // so the next operation reopens and checks the file.
  void discard(Use use);
  // What became of an operation on the view.
  enum class Viewed { Done, Failed, Retired };
  // After an operation on the view: while it stayed intact, the use ends and `done` says
  // how it went; damaged, the stream is discarded and it failed; retired (another process
  // opened the file for writing meanwhile), the use goes on, and the caller reads the
  // bytes from the file itself.
  Viewed finishViewed(Use use, bool done);
  // Outside the pool mutex, while the lease is opening: an open that takes long stalls only
  // the callers of this file. A file for reading is also mapped when `mapping` allows.
  bool openStream(bool mapping);
  // The one place that tells whether an opened stream is the expected file.
  bool isExpectedFile(platform::Stream& candidate);
  // Whether a reopened stream for writing is the file this object created.
  bool isCreatedFile(platform::Stream& candidate);
  // Once the open claimed by the lease is done; takes the pool mutex only when it failed.
  void finishOpening(bool streamOpened, Use& use);
  // Under the pool mutex, once the lease has been claimed for closing.
  void closeClaimed();
  // Once the lease has been claimed for closing and the stream unlisted, with or without the
  // pool mutex: the view, then the stream, then the lease says closed. No one else touches
  // the stream meanwhile; whoever needs it waits for the lease.
  void closeEvicted();
  bool measureSize(std::uint64_t& measured);

  // Offsets and lengths are 32-bit: a range ending past byte 2^32 - 1 cannot be described.
  static bool endsWithin32Bits(std::uint32_t start, std::uint32_t length) {
    return std::uint64_t{start} + length <= UINT32_MAX;
  }

  // Wider than any 32-bit length, so every measurable length can be cached.
  static constexpr std::uint64_t kUnmeasured = UINT64_MAX;

  const bool forReading;
  bool opened = false;
  const std::wstring path;
  const std::optional<platform::FileIdentity> expectedIdentity;
  // Writing: the file the first open created, set by that open.
  std::optional<platform::FileIdentity> createdAs;
  std::atomic<bool> foundReplaced{false};
  std::atomic<int> lastOpenError{0};
  std::atomic<int> lastWriteError{0};
  // Off only in tests that run the pool on positioned reads alone.
  static std::atomic<bool> viewsWanted;
  // The pool's list of open streams; under the pool mutex.
  PooledFile* previousOpen = nullptr;
  PooledFile* nextOpen = nullptr;
  std::atomic<std::uint64_t> cachedSize{kUnmeasured};  // files for reading only
  std::atomic<bool> measuring{false};                  // one caller measures the length

  // Writing: the bytes appended so far, which is the file's length, since the file was
  // created empty. Reading: where the last complete read() ended; readAt leaves it alone, so
  // only single-caller operations touch it.
  std::atomic<std::uint32_t> position{0};
  // Opened only by the caller that claimed the opening, closed only by the caller that
  // claimed the lease for closing, which no user can overlap; users only read it. Beside the
  // lease, which every read touches too.
  std::unique_ptr<platform::Stream> stream;
  // The stream's map of the file, where it has one: made and dropped with the stream.
  std::unique_ptr<platform::MappedView> view;
  // Who uses the stream, and the pool's clock at its last release; every read writes only
  // a shard of the calling thread.
  StreamLease lease;
};

// Lends out streams so that at most kMaxOpenStreams are open while fewer are in use; idle
// streams released longest ago are closed first. The cap counts streams, however many
// callers share one. One per process, from library load to unload. Its mutex guards the
// list of open streams and every claim to close one; it is held for that bookkeeping and
// for the close of a stream its owner destroys or discards, never while a file is opened,
// read or written or an evicted stream is closed, and taking or leaving an open stream
// does not need it.
class FilePool : Uncopyable {
 public:
  static constexpr std::uint32_t kMaxOpenStreams = 32;

  static void setUp();
  static void tearDown();

 private:
  friend class PooledFile;
  friend class FilePoolTestPeer;

  FilePool();
  static FilePool& instance();
  static std::uint64_t releaseStamp() { return clock.load(std::memory_order_relaxed); }

  // The pool's clock: it moves only when a stream is opened, under the pool mutex, so every
  // release reads a line that stays in every reader's cache and writes none that another
  // thread reads. Releases between two opens share a stamp; of those, eviction takes the
  // stream opened first. Outlives every load and unload of the library.
  alignas(64) static inline std::atomic<std::uint64_t> clock{0};

  // Evicts idle streams, released longest ago first, until one more open stream stays
  // within the cap or no idle stream is left: streams in use are never closed. The evicted
  // are unlisted at once and go to `evicted` for the caller to close. Whether it evicted
  // any.
  bool makeRoom(EvictedStreams& evicted);
  void enlist(PooledFile& file);
  void unlist(PooledFile& file);

  Mutex& mutex;
  PooledFile* firstOpen = nullptr;
  std::uint32_t openCount = 0;  // listed streams, open or being opened
};

// The pool closes a stream only after claiming it while idle, so taking an open one, idle or
// in use, needs no lock: the claim and the taking cannot both succeed.
inline bool PooledFile::acquire(Use& use) { return lease.take(use) || acquireClosed(use); }

inline void PooledFile::release(Use use) { lease.leave(use, FilePool::releaseStamp()); }

template <typename Consume>
bool PooledFile::consumeAt(std::uint32_t offset, std::uint32_t length, ByteBuffer& spare,
                           Consume&& consume) {
  Use use = 0;
  if (!endsWithin32Bits(offset, length) || !acquire(use)) return false;
  if (view != nullptr && view->condition() == platform::MappedView::Condition::Intact) {
    const std::uint8_t* bytes = view->at(offset, length);
    const Viewed viewed = finishViewed(use, bytes != nullptr && consume(bytes));
    if (viewed != Viewed::Retired) return viewed == Viewed::Done;
  }
  const bool read = spare.resize(length) && stream->readAt(spare.data(), length, offset);
  release(use);
  // Outside the lease: only the view's bytes need the stream to stay open.
  return read && consume(static_cast<const std::uint8_t*>(spare.data()));
}

}  // namespace TextureCache

#endif  // ZIB_STORAGE_FILE_POOL_H
