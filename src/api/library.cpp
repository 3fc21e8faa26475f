#include "api/library.h"

#include "base/allocator.h"
#include "storage/codec.h"
#include "storage/file_pool.h"

namespace TextureCache {
namespace {
bool loaded = false;
}  // namespace

void loadLibrary() {
  if (loaded) return;
  loaded = true;
  FilePool::setUp();
  CodecRegistry::setUp();
  globalAllocator = new DefaultAllocator;
}

void unloadLibrary() {
  if (!loaded) return;
  loaded = false;
  CodecRegistry::tearDown();
  FilePool::tearDown();
  delete globalAllocator;
  globalAllocator = nullptr;
}

}  // namespace TextureCache
