#ifndef ZIB_STORAGE_MUTEX_H
#define ZIB_STORAGE_MUTEX_H

#include "api/uncopyable.h"
#include "platform/platform.h"

namespace TextureCache {

// Owns one unnamed OS mutex, created not owned. Waits have no time-out.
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
