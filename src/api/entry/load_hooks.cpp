// Runs the library's load and unload steps when the shared object is mapped and unmapped.
#include "api/library.h"

namespace {
__attribute__((constructor)) void onLoad() { TextureCache::loadLibrary(); }
__attribute__((destructor)) void onUnload() { TextureCache::unloadLibrary(); }
}  // namespace
