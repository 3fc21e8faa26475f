// Placeholders until the pool and the codecs land.
#include "storage/codec.h"
#include "storage/file_pool.h"

namespace TextureCache {
void FilePool::setUp() {}
void FilePool::tearDown() {}
void CodecRegistry::setUp() {}
void CodecRegistry::tearDown() {}
}  // namespace TextureCache
