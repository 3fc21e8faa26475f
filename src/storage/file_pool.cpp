#include "storage/file_pool.h"

#include <iostream>
#include <utility>

namespace TextureCache {
namespace {

constexpr std::uint64_t kLargestOffset = 0xFFFFFFFF;

// Plain pointers rather than owning objects: static destructors may run before the unload
// step, which must still find the pool where it left it.
FilePool* pool = nullptr;
// Created by the first set-up and never destroyed: the OS mutex stays until the process
// ends, so no order of unload steps can leave a pool user waiting on a destroyed mutex. A
// later load uses it again.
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
  // Every PooledFile is gone by now, so no stream is left to close.
  delete pool;
  pool = nullptr;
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
  if (opened) release();
}

PooledFile::~PooledFile() {
  FilePool& owner = FilePool::instance();
  ScopedLock lock(owner.mutex);
  if (stream == nullptr) return;
  // Destroyed only between operations, so the stream is idle, never counted as in use.
  owner.idleList.erase(idleEntry);
  stream.reset();
}

bool PooledFile::acquire() {
  // A stream with users is open and out of the idle list, and stays so while we hold it:
  // joining them needs no bookkeeping.
  std::uint32_t current = users.load(std::memory_order_acquire);
  while (current > 0) {
    if (users.compare_exchange_weak(current, current + 1, std::memory_order_acquire)) {
      return true;
    }
  }
  FilePool& owner = FilePool::instance();
  ScopedLock lock(owner.mutex);
  if (users.load(std::memory_order_relaxed) > 0) {  // another caller took it meanwhile
    users.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  // Reserve the node that release will need before anything changes, so that running out
  // of memory here leaves the pool as it was.
  if (owner.spareNodes.size() <= owner.inUseCount) owner.spareNodes.emplace_back();
  if (stream != nullptr) {
    // Idle: out of the idle list where it stands, no system call.
    owner.spareNodes.splice(owner.spareNodes.begin(), owner.idleList, idleEntry);
  } else {
    // Evict before opening; a failed open may already have closed idle streams, and they
    // simply reopen later.
    owner.makeRoom();
    if (!openStream()) return false;
  }
  ++owner.inUseCount;
  users.store(1, std::memory_order_release);
  return true;
}

bool PooledFile::openStream() {
  using platform::StreamMode;
  // "wb" only while nothing has been written through this object, so nothing is lost.
  const std::uint32_t appended = position.load(std::memory_order_relaxed);
  const StreamMode mode = forReading      ? StreamMode::Read
                          : appended == 0 ? StreamMode::Create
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
    if (!stream->length(length) || length != appended) {
      stream.reset();
      return false;
    }
  }
  return true;
}

void PooledFile::release() {
  std::uint32_t current = users.load(std::memory_order_relaxed);
  while (current > 1) {
    if (users.compare_exchange_weak(current, current - 1, std::memory_order_release)) return;
  }
  // Perhaps the last user: leaving and parking the stream happen together under the mutex,
  // so no caller can join a stream that is on its way to the idle list.
  FilePool& owner = FilePool::instance();
  ScopedLock lock(owner.mutex);
  if (users.fetch_sub(1, std::memory_order_acq_rel) > 1) return;  // someone joined meanwhile
  --owner.inUseCount;
  owner.spareNodes.front() = &stream;
  owner.idleList.splice(owner.idleList.begin(), owner.spareNodes, owner.spareNodes.begin());
  idleEntry = owner.idleList.begin();
}

void PooledFile::discard() {
  FilePool& owner = FilePool::instance();
  ScopedLock lock(owner.mutex);
  // Only single-caller operations discard, so this caller is the only user.
  users.store(0, std::memory_order_relaxed);
  --owner.inUseCount;
  stream.reset();
}

bool PooledFile::readAt(void* destination, std::uint32_t length, std::uint32_t offset) {
  if (!endsWithin32Bits(offset, length) || !acquire()) return false;
  const bool complete = stream->readAt(destination, length, offset);
  release();
  // Callers reading at once race here harmlessly: only sequential reads use it, alone.
  if (complete) position.store(offset + length, std::memory_order_relaxed);
  return complete;
}

bool PooledFile::read(void* destination, std::uint32_t length) {
  return readAt(destination, length, position.load(std::memory_order_relaxed));
}

bool PooledFile::size(std::uint32_t& length) {
  length = 0;
  if (!forReading) {
    if (!acquire()) return false;
    release();
    length = position.load(std::memory_order_relaxed);
    return true;
  }
  std::uint64_t measured = cachedSize.load(std::memory_order_relaxed);
  if (measured == kUnmeasured) {
    if (!acquire()) return false;
    const bool known = stream->length(measured);
    release();
    if (!known) return false;
    // Callers measuring at once keep the first length stored, so every caller sees one.
    std::uint64_t unmeasured = kUnmeasured;
    if (!cachedSize.compare_exchange_strong(unmeasured, measured, std::memory_order_relaxed)) {
      measured = unmeasured;
    }
  }
  // Taken modulo 2^32, a longer file would pass for a short one that might even parse.
  if (measured > kLargestOffset) return false;
  length = static_cast<std::uint32_t>(measured);
  return true;
}

bool PooledFile::append(const void* source, std::uint32_t length, std::uint32_t& offset) {
  if (forReading || !endsWithin32Bits(position.load(std::memory_order_relaxed), length) ||
      !acquire()) {
    return false;
  }
  if (!stream->append(source, length)) {
    discard();
    return false;
  }
  release();
  offset = position.load(std::memory_order_relaxed);
  position.store(offset + length, std::memory_order_relaxed);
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
