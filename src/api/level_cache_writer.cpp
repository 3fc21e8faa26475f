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
  if (name == nullptr) return false;
  const std::string_view key(name);
  // Refused before anything is compressed.
  if (engine->contains(key)) return false;
  std::vector<TextureCache::LevelBytes> views;
  views.reserve(levels.size());
  for (unsigned int k = 0; k < levels.size(); ++k) {
    if (levels[k].data() == nullptr && levels[k].size() != 0) return false;
    views.push_back(TextureCache::LevelBytes{levels[k].data(), levels[k].size()});
  }
  TextureCache::PreparedLevels prepared;
  if (!prepared.prepare(views.data(), static_cast<std::uint32_t>(views.size()),
                        engine->encoding())) {
    return false;
  }
  return engine->add(key, tag, width, height, format, prepared);
}

bool LevelCacheWriter::commit() { return engine->commit(); }

}  // namespace zib_api
