#include "storage/file_pool.h"

#include <algorithm>
#include <iostream>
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

// Offsets and lengths are 32-bit: a range ending past byte 2^32 - 1 cannot be described.
bool endsWithin32Bits(std::uint32_t start, std::uint32_t length) {
  return std::uint64_t{start} + length <= kLargestOffset;
}

}  // namespace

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
}

FilePool& FilePool::instance() { return *pool; }

void FilePool::makeRoom() {
  while (inUseCount + idleList.size() >= kMaxOpenStreams && !idleList.empty()) {
    StreamSlot victim = idleList.back();
    idleList.pop_back();
    // The owner keeps its position and reopens on its next operation.
    victim->reset();
  }
}

PooledFile::PooledFile(std::wstring filePath, bool reading)
    : forReading(reading), path(std::move(filePath)) {
  opened = acquire();
  release();
}

PooledFile::~PooledFile() {
  FilePool& owner = FilePool::instance();
  ScopedLock lock(owner.mutex);
  if (stream == nullptr) return;
  // Destroyed only between operations, so the stream is idle, never counted as in use.
  owner.idleList.remove(&stream);
  stream.reset();
}

bool PooledFile::acquire() {
  FilePool& owner = FilePool::instance();
  ScopedLock lock(owner.mutex);
  // Reserve the node that release will need before anything changes, so that running out
  // of memory here leaves the pool as it was.
  if (owner.spareNodes.size() <= owner.inUseCount) owner.spareNodes.emplace_back();
  if (stream != nullptr) {
    // Idle: a search of the idle list, no system call.
    const auto entry = std::find(owner.idleList.begin(), owner.idleList.end(), &stream);
    owner.spareNodes.splice(owner.spareNodes.begin(), owner.idleList, entry);
  } else {
    // Evict before opening; a failed open may already have closed idle streams, and they
    // simply reopen later.
    owner.makeRoom();
    if (!openStream()) return false;
  }
  ++owner.inUseCount;
  return true;
}

bool PooledFile::openStream() {
  using platform::StreamMode;
  // "wb" only while nothing has been written through this object, so nothing is lost.
  const StreamMode mode = forReading      ? StreamMode::Read
                          : position == 0 ? StreamMode::Create
                                          : StreamMode::Append;
  int error = 0;
  stream = platform::fileSystem().open(path, mode, error);
  if (stream == nullptr) {
    if (!forReading) std::cerr << "Error while opening the file, errno:" << error << std::endl;
    return false;
  }
  if (mode == StreamMode::Append) {
    // Bytes lost by a failed write, or a file changed behind our back, would misplace every
    // later offset: refuse to go on appending to it.
    std::uint64_t length = 0;
    if (!stream->length(length) || length != position) {
      stream.reset();
      return false;
    }
  }
  return true;
}

void PooledFile::release() {
  // Only this caller touches an in-use slot, so it can be looked at without the lock.
  if (stream == nullptr) return;
  FilePool& owner = FilePool::instance();
  ScopedLock lock(owner.mutex);
  --owner.inUseCount;
  owner.spareNodes.front() = &stream;
  owner.idleList.splice(owner.idleList.begin(), owner.spareNodes, owner.spareNodes.begin());
}

void PooledFile::discard() {
  FilePool& owner = FilePool::instance();
  ScopedLock lock(owner.mutex);
  --owner.inUseCount;
  stream.reset();
}

bool PooledFile::readAt(void* destination, std::uint32_t length, std::uint32_t offset) {
  if (!endsWithin32Bits(offset, length) || !acquire()) return false;
  const bool complete = stream->readAt(destination, length, offset);
  release();
  if (complete) position = offset + length;
  return complete;
}

bool PooledFile::read(void* destination, std::uint32_t length) {
  return readAt(destination, length, position);
}

bool PooledFile::size(std::uint32_t& length) {
  length = 0;
  if (!forReading) {
    if (!acquire()) return false;
    release();
    length = position;
    return true;
  }
  if (cachedSize == kUnmeasured) {
    if (!acquire()) return false;
    std::uint64_t measured = 0;
    const bool known = stream->length(measured);
    release();
    if (!known) return false;
    cachedSize = measured;
  }
  // Taken modulo 2^32, a longer file would pass for a short one that might even parse.
  if (cachedSize > kLargestOffset) return false;
  length = static_cast<std::uint32_t>(cachedSize);
  return true;
}

bool PooledFile::append(const void* source, std::uint32_t length, std::uint32_t& offset) {
  if (forReading || !endsWithin32Bits(position, length) || !acquire()) return false;
  if (!stream->append(source, length)) {
    discard();
    return false;
  }
  release();
  offset = position;
  position += length;
  return true;
}

bool PooledFile::syncToDisk() {
  if (!acquire()) return false;
  if (!stream->syncToDisk()) {
    discard();
    return false;
  }
  release();
  return true;
}

}  // namespace TextureCache
