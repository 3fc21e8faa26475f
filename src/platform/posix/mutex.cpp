#include <mutex>
#include <new>

#include "platform/platform.h"

namespace TextureCache::platform {

MutexHandle createMutex() { return new (std::nothrow) std::mutex; }

void waitMutex(MutexHandle mutex) { static_cast<std::mutex*>(mutex)->lock(); }

void releaseMutex(MutexHandle mutex) { static_cast<std::mutex*>(mutex)->unlock(); }

void destroyMutex(MutexHandle mutex) { delete static_cast<std::mutex*>(mutex); }

}  // namespace TextureCache::platform
