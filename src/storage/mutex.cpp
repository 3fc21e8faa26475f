#include "storage/mutex.h"

#include <new>

namespace TextureCache {

Mutex::Mutex() : handle(platform::createMutex()) {
  if (handle == nullptr) throw std::bad_alloc();  // see the class comment
}

Mutex::~Mutex() { platform::destroyMutex(handle); }

void Mutex::wait() { platform::waitMutex(handle); }

void Mutex::release() { platform::releaseMutex(handle); }

}  // namespace TextureCache
