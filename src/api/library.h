#ifndef ZIB_API_LIBRARY_H
#define ZIB_API_LIBRARY_H

namespace TextureCache {

// Brings up the process-wide state in load order: the file pool and its mutex, the
// codec registry, then the allocator. The shared library's entry point calls it when it is
// attached; test programs call it from their environment. A second call does nothing.
void loadLibrary();
// Tears the same state down: the codec registry, then the file pool; the allocator goes
// last, so that whatever the others give back on the way still finds it. Every Writer,
// Reader and LevelCacheWriter must be gone, and with them every buffer from the allocator.
// A second call does nothing.
void unloadLibrary();

}  // namespace TextureCache

#endif  // ZIB_API_LIBRARY_H
