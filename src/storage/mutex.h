#ifndef ZIB_STORAGE_MUTEX_H
#define ZIB_STORAGE_MUTEX_H

#include "base/uncopyable.h"
#include "platform/platform.h"

namespace TextureCache {

// Owns one unnamed OS mutex, created not owned. Waits have no time-out. A system that cannot
// create one more mutex has run out of resources; the constructor reports that as
// std::bad_alloc, the one failure the library raises to its host, since a constructor has no
// result to carry it.
class Mutex : Uncopyable {
 public:
  Mutex();
  ~Mutex();
  void wait();
  void release();

 private:
  platform::MutexHandle handle;
};

// Waits on a mutex for the lifetime of one scope.
class ScopedLock : Uncopyable {
 public:
  explicit ScopedLock(Mutex& m) : mutex(m) { mutex.wait(); }
  ~ScopedLock() { mutex.release(); }

 private:
  Mutex& mutex;
};

}  // namespace TextureCache

#endif  // ZIB_STORAGE_MUTEX_H
