// Kernel mutexes: unnamed, so no other process can open them, and created not owned.
#include <windows.h>

#include "platform/platform.h"

namespace TextureCache::platform {

MutexHandle createMutex() { return CreateMutexW(nullptr, FALSE, nullptr); }

void waitMutex(MutexHandle mutex) { WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE); }

void releaseMutex(MutexHandle mutex) { ReleaseMutex(static_cast<HANDLE>(mutex)); }

void destroyMutex(MutexHandle mutex) {
  if (mutex != nullptr) CloseHandle(static_cast<HANDLE>(mutex));
}

}  // namespace TextureCache::platform
