// The DLL entry point. The C runtime has finished static initialisation before it calls us on
// process attach, and runs its exit list after we return from process detach.
#include <windows.h>

#include "api/library.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) TextureCache::loadLibrary();
  if (reason == DLL_PROCESS_DETACH) TextureCache::unloadLibrary();
  return TRUE;
}
