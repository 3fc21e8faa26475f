#include "storage/file_pool.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>
#include <utility>

namespace TextureCache {
namespace {

constexpr std::uint64_t kLargestOffset = 0xFFFFFFFF;

// Plain pointers rather than owning objects: static destructors may run before the unload
// step, which must still find the pool where it left it.
FilePool* pool = nullptr;
// Created by the first set-up and destroyed with the pool at unload, when no pooled file is
// left to wait on it. Kept beyond the unload, it would be lost with the library's image
// once the shared library is unmapped: one mutex per load and unload.
Mutex* poolMutex = nullptr;

Mutex& processMutex() {
  if (poolMutex == nullptr) poolMutex = new Mutex;
  return *poolMutex;
}

}  // namespace

std::atomic<bool> PooledFile::viewsWanted{true};

void reportWriteOpenFailure(int error) {
  std::cerr << "Error while opening the file, errno:" << error << std::endl;
}

FilePool::FilePool() : mutex(processMutex()) {}

void FilePool::setUp() {
  if (pool == nullptr) pool = new FilePool;
}

void FilePool::tearDown() {
  // Every PooledFile is gone by now, so no stream is left to close and no one waits on the
  // mutex.
  delete pool;
  pool = nullptr;
  delete poolMutex;
  poolMutex = nullptr;
  platform::removeViewFaultHandler();
}

FilePool& FilePool::instance() { return *pool; }

bool FilePool::makeRoom(EvictedStreams& evicted) {
  bool closedAny = false;
  while (openCount >= kMaxOpenStreams) {
    PooledFile* victim = nullptr;
    std::uint64_t oldest = UINT64_MAX;
    for (PooledFile* file = firstOpen; file != nullptr; file = file->nextOpen) {
      // Of equal stamps, the stream opened first (the list holds the newest first). The
      // stamp is one line; the users, a line per shard, are counted only for a stream that
      // would be the victim.
      const std::uint64_t released = file->lease.lastReleased();
      if (released <= oldest && file->lease.idle()) {
        oldest = released;
        victim = file;
      }
    }
    if (victim == nullptr) break;  // every stream is in use: the pool grows past the cap
    // Claimed only while still idle; a caller that took it meanwhile keeps it.
    if (victim->lease.claimClosing()) {
      // The owner keeps its position and reopens on its next operation.
      if (evicted.count < EvictedStreams::kMost) {
        unlist(*victim);
        evicted.files[evicted.count++] = victim;
      } else {
        victim->closeClaimed();
      }
      closedAny = true;
    }
  }
  return closedAny;
}

void FilePool::enlist(PooledFile& file) {
  file.previousOpen = nullptr;
  file.nextOpen = firstOpen;
  if (firstOpen != nullptr) firstOpen->previousOpen = &file;
  firstOpen = &file;
  ++openCount;
}

void FilePool::unlist(PooledFile& file) {
  if (file.previousOpen != nullptr) {
    file.previousOpen->nextOpen = file.nextOpen;
  } else {
    firstOpen = file.nextOpen;
  }
  if (file.nextOpen != nullptr) file.nextOpen->previousOpen = file.previousOpen;
  file.previousOpen = nullptr;
  file.nextOpen = nullptr;
  --openCount;
}

PooledFile::PooledFile(std::wstring filePath, bool reading)
    : PooledFile(std::move(filePath), reading, std::nullopt) {}

PooledFile::PooledFile(std::wstring filePath, const platform::FileIdentity& expected)
    : PooledFile(std::move(filePath), true, expected) {}

PooledFile::PooledFile(std::wstring filePath, bool reading,
                       std::optional<platform::FileIdentity> expected)
    : forReading(reading), path(std::move(filePath)), expectedIdentity(expected) {
  Use use = 0;
  opened = acquire(use);
  if (opened) release(use);
}

PooledFile::~PooledFile() {
  FilePool& owner = FilePool::instance();
  for (;;) {
    {
      ScopedLock lock(owner.mutex);
      // Destroyed only between operations, so an open stream is idle.
      if (lease.claimClosing()) closeClaimed();
      // Unless another caller evicted it and is closing it still.
      if (lease.current() != StreamLease::Phase::Closing) return;
    }
    std::this_thread::yield();
  }
}

bool PooledFile::acquireClosed(Use& use) {
  FilePool& owner = FilePool::instance();
  bool mapping = true;
  EvictedStreams evicted;
  for (;;) {
    {
      ScopedLock lock(owner.mutex);
      if (lease.take(use)) return true;
      if (lease.current() == StreamLease::Phase::Closed) {
        if (replaced()) return false;
        lease.claimOpening();
        FilePool::clock.store(FilePool::clock.load(std::memory_order_relaxed) + 1,
                              std::memory_order_relaxed);
        // Evict before opening; a failed open may already have closed idle streams, and
        // they simply reopen later. A pool that must close a stream to open one turns its
        // streams over faster than a view repays its map, its page faults and its unmap.
        mapping = !owner.makeRoom(evicted);
        // Listed while it opens, so that it counts against the cap; no one evicts a stream
        // that is not open.
        owner.enlist(*this);
        break;
      }
    }
    // Another caller is opening this file, or closing it: its answer comes without the
    // mutex.
    std::this_thread::yield();
    if (lease.take(use)) return true;
  }
  // Closed before this open, so the files open at once never pass the cap, and given back
  // at once, so their callers do not wait for this open.
  for (std::uint32_t i = 0; i < evicted.count; ++i) evicted.files[i]->closeEvicted();
  bool streamOpened = false;
  try {
    streamOpened = openStream(mapping);
  } catch (...) {
    finishOpening(false, use);
    throw;
  }
  finishOpening(streamOpened, use);
  return streamOpened;
}

void PooledFile::finishOpening(bool streamOpened, Use& use) {
  // Open: the stream is listed already, and the opener becomes its first user without the
  // mutex.
  if (streamOpened) {
    lease.opened(use);
    return;
  }
  FilePool& owner = FilePool::instance();
  ScopedLock lock(owner.mutex);
  owner.unlist(*this);
  lease.failedOpening();
}

bool PooledFile::openStream(bool mapping) {
  using platform::StreamMode;
  // A file for writing is created once, new; every later open extends that same file.
  const std::uint32_t appended = position.load(std::memory_order_relaxed);
  const StreamMode mode = forReading  ? StreamMode::Read
                          : createdAs ? StreamMode::Append
                                      : StreamMode::Create;
  int error = 0;
  stream = platform::fileSystem().open(path, mode, error);
  if (stream == nullptr) {
    lastOpenError.store(error, std::memory_order_relaxed);
    if (!forReading) reportWriteOpenFailure(error);
    return false;
  }
  if (mode == StreamMode::Create) {
    platform::FileIdentity created;
    if (stream->identify(created)) createdAs = created;
  } else if (mode == StreamMode::Append && !isCreatedFile(*stream)) {
    stream.reset();
    return false;
  }
  if (!isExpectedFile(*stream)) {
    stream.reset();
    foundReplaced.store(true, std::memory_order_release);
    return false;
  }
  // Mapped under the same lock as the open: the view shows the file the identity describes.
  if (forReading && mapping && viewsWanted.load(std::memory_order_relaxed)) {
    view = stream->mapForReading();
  }
  if (mode == StreamMode::Append) {
    // Bytes lost by a failed write, or a file changed behind our back, would misplace every
    // later offset: refuse to go on appending to it.
    std::uint64_t length = 0;
    if (!stream->length(length) || length != appended) {
      stream.reset();
      return false;
    }
  }
  return true;
}

// An index describes the bytes of the files it was written with. A file that took the
// indexed one's name, or the same file rewritten, would answer the index's offsets with
// another cache's bytes: its identity tells it apart, at one status query per open (taken
// with the open itself) and none per read.
bool PooledFile::isExpectedFile(platform::Stream& candidate) {
  if (!expectedIdentity) return true;
  platform::FileIdentity found;
  return candidate.identify(found) && found == *expectedIdentity;
}

// Another file that took the name in between is never written.
bool PooledFile::isCreatedFile(platform::Stream& candidate) {
  platform::FileIdentity found;
  return candidate.identify(found) && found.device == createdAs->device &&
         found.file == createdAs->file && found.fileHigh == createdAs->fileHigh;
}

void PooledFile::closeClaimed() {
  FilePool::instance().unlist(*this);
  closeEvicted();
}

void PooledFile::closeEvicted() {
  view.reset();
  stream.reset();
  lease.closed();
}

void PooledFile::discard(Use use) {
  FilePool& owner = FilePool::instance();
  ScopedLock lock(owner.mutex);
  // A stream other callers still use is closed by the pool later, as any idle one.
  lease.leave(use, FilePool::releaseStamp());
  if (lease.claimClosing()) closeClaimed();
}

PooledFile::Viewed PooledFile::finishViewed(Use use, bool done) {
  switch (view->condition()) {
    case platform::MappedView::Condition::Intact:
      release(use);
      return done ? Viewed::Done : Viewed::Failed;
    case platform::MappedView::Condition::Retired:
      return Viewed::Retired;
    case platform::MappedView::Condition::Damaged:
      break;
  }
  // The file was cut short underneath: the next open checks its identity again.
  discard(use);
  return Viewed::Failed;
}

bool PooledFile::readAt(void* destination, std::uint32_t length, std::uint32_t offset) {
  Use use = 0;
  if (!endsWithin32Bits(offset, length) || !acquire(use)) return false;
  if (view != nullptr && view->condition() == platform::MappedView::Condition::Intact) {
    const std::uint8_t* bytes = view->at(offset, length);
    if (bytes != nullptr) std::memcpy(destination, bytes, length);
    const Viewed viewed = finishViewed(use, bytes != nullptr);
    if (viewed != Viewed::Retired) return viewed == Viewed::Done;
  }
  const bool complete = stream->readAt(destination, length, offset);
  release(use);
  return complete;
}

bool PooledFile::read(void* destination, std::uint32_t length) {
  const std::uint32_t offset = position.load(std::memory_order_relaxed);
  if (!readAt(destination, length, offset)) return false;
  position.store(offset + length, std::memory_order_relaxed);
  return true;
}

bool PooledFile::size(std::uint32_t& length) {
  length = 0;
  if (!forReading) {
    Use use = 0;
    if (!acquire(use)) return false;
    release(use);
    length = position.load(std::memory_order_relaxed);
    return true;
  }
  std::uint64_t measured = cachedSize.load(std::memory_order_acquire);
  if (measured == kUnmeasured && !measureSize(measured)) return false;
  // Taken modulo 2^32, a longer file would pass for a short one that might even parse.
  if (measured > kLargestOffset) return false;
  length = static_cast<std::uint32_t>(measured);
  return true;
}

// Callers of size may come in many threads at once, but a stream's length belongs to one
// caller at a time: one measures, the others wait for its answer (once per object).
bool PooledFile::measureSize(std::uint64_t& measured) {
  for (;;) {
    measured = cachedSize.load(std::memory_order_acquire);
    if (measured != kUnmeasured) return true;
    if (!measuring.exchange(true, std::memory_order_acquire)) break;
    std::this_thread::yield();
  }
  // Whatever happens, even an out-of-memory exception from the open, the others must not
  // be left waiting for an answer that never comes.
  struct MeasuringDone {
    std::atomic<bool>& flag;
    ~MeasuringDone() { flag.store(false, std::memory_order_release); }
  } done{measuring};
  bool known = false;
  Use use = 0;
  if (acquire(use)) {
    known = stream->length(measured);
    release(use);
  }
  if (known) cachedSize.store(measured, std::memory_order_release);
  return known;
}

bool PooledFile::append(const void* source, std::uint32_t length, std::uint32_t& offset) {
  Use use = 0;
  if (forReading || !endsWithin32Bits(position.load(std::memory_order_relaxed), length) ||
      !acquire(use)) {
    return false;
  }
  errno = 0;
  if (!stream->append(source, length)) {
    lastWriteError.store(errno, std::memory_order_relaxed);
    discard(use);
    return false;
  }
  release(use);
  offset = position.load(std::memory_order_relaxed);
  position.store(offset + length, std::memory_order_relaxed);
  return true;
}

bool PooledFile::syncToDisk() {
  Use use = 0;
  if (!acquire(use)) return false;
  errno = 0;
  if (!stream->syncToDisk()) {
    lastWriteError.store(errno, std::memory_order_relaxed);
    discard(use);
    return false;
  }
  release(use);
  return true;
}

}  // namespace TextureCache
