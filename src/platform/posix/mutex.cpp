#include <pthread.h>

#include <new>

#include "platform/platform.h"

namespace TextureCache::platform {

namespace {

pthread_mutex_t* native(MutexHandle mutex) { return static_cast<pthread_mutex_t*>(mutex); }

}  // namespace

// Held only for short bookkeeping: a waiter that spins a little before it sleeps is spared
// the sleep and the wake, which cost more than the wait.
MutexHandle createMutex() {
  auto* mutex = new (std::nothrow) pthread_mutex_t;
  if (mutex == nullptr) return nullptr;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
#if defined(PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP)
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
  const int error = pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (error != 0) {
    delete mutex;
    return nullptr;
  }
  return mutex;
}

void waitMutex(MutexHandle mutex) { pthread_mutex_lock(native(mutex)); }

void releaseMutex(MutexHandle mutex) { pthread_mutex_unlock(native(mutex)); }

void destroyMutex(MutexHandle mutex) {
  pthread_mutex_destroy(native(mutex));
  delete native(mutex);
}

}  // namespace TextureCache::platform
