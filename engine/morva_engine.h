// Stand-in for the Morva engine library: the one call zib_api makes into it, and the few
// calls a test needs to give the library engine buffers to release.
#ifndef MORVA_ENGINE_H
#define MORVA_ENGINE_H

#if defined(MORVA_ENGINE_STATIC)
#define MORVA_ENGINE_API
#elif defined(_WIN32)
#if defined(MORVA_ENGINE_BUILD)
#define MORVA_ENGINE_API __declspec(dllexport)
#else
#define MORVA_ENGINE_API __declspec(dllimport)
#endif
#else
#define MORVA_ENGINE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Releases a buffer that the engine allocated in `context`.
MORVA_ENGINE_API void morvaContextMemoryFree(void* context, void* buffer);

MORVA_ENGINE_API void* morvaContextCreate(void);
// Destroys the context and every buffer still live in it.
MORVA_ENGINE_API void morvaContextDestroy(void* context);
MORVA_ENGINE_API void* morvaContextMemoryAllocate(void* context, unsigned int size);
// How many buffers of the context are allocated and not yet freed.
MORVA_ENGINE_API unsigned int morvaContextLiveBufferCount(void* context);
// How many times morvaContextMemoryFree was called with a buffer the context did not hold.
MORVA_ENGINE_API unsigned int morvaContextBadFreeCount(void* context);

#ifdef __cplusplus
}
#endif

#endif  // MORVA_ENGINE_H
