#include <zib_api/zib_api.h>

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "writer/level_cache_engine.h"

namespace zib_api {

LevelCacheWriter::LevelCacheWriter(const wchar_t* basePath, unsigned int dataFileCount, bool encode)
    : LevelCacheWriter(basePath, dataFileCount, encode ? CodecZip : CodecStoredAsIs) {}

// A plain new-expression gives the engine's memory back when its constructor throws.
LevelCacheWriter::LevelCacheWriter(const wchar_t* basePath, unsigned int dataFileCount,
                                   CodecId codec)
    : engine(new TextureCache::LevelCacheEngine(
          std::wstring(basePath), dataFileCount,
          TextureCache::LevelEncoding{codec, TextureCache::fastestOptions(codec)})) {}

LevelCacheWriter::~LevelCacheWriter() {
  // Destructors cannot throw: memory running out while committing abandons the cache.
  try {
    engine->commit();
  } catch (const std::bad_alloc&) {
  }
  delete engine;
}

bool LevelCacheWriter::addTexture(const char* name, unsigned int tag, unsigned int width,
                                  unsigned int height, TextureFormat format,
                                  const MipDataArray& levels) {
  if (name == nullptr) return engine->refuse(CacheStatus::InvalidArgument);
  const std::string_view key(name);
  std::vector<TextureCache::LevelBytes> views;
  std::vector<std::uint32_t> sizes;
  views.reserve(levels.size());
  sizes.reserve(levels.size());
  for (unsigned int k = 0; k < levels.size(); ++k) {
    if (levels[k].data() == nullptr && levels[k].size() != 0) {
      return engine->refuse(CacheStatus::InvalidArgument);
    }
    views.push_back(TextureCache::LevelBytes{levels[k].data(), levels[k].size()});
    sizes.push_back(levels[k].size());
  }
  // Refused before anything is compressed.
  if (engine->admit(key, width, height, format, sizes) != CacheStatus::Ok) return false;
  TextureCache::PreparedLevels prepared;
  if (!prepared.prepare(views.data(), static_cast<std::uint32_t>(views.size()),
                        engine->encoding())) {
    return engine->refuse(CacheStatus::NoMemory);
  }
  return engine->add(key, tag, width, height, format, prepared);
}

bool LevelCacheWriter::commit() { return engine->commit(); }

CacheStatus LevelCacheWriter::failure() const { return engine->failure(); }

}  // namespace zib_api
