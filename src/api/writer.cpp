#include <zib_api/zib_api.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "writer/writer_engine.h"

namespace zib_api {

// A plain new-expression gives the engine's memory back when its constructor throws.
Writer::Writer(const wchar_t* basePath, bool)
    : engine(new TextureCache::WriterEngine(std::wstring(basePath))) {}

// The engine's destructor commits, and never lets running out of memory escape.
Writer::~Writer() { delete engine; }

bool Writer::commit() { return engine->commitNow(); }

CacheStatus Writer::failure() const { return engine->lastStatus(); }

bool Writer::addMorvaPackage(const char* name, const char* data, unsigned int size) {
  return engine->addMorvaPackage(TextureCache::Name(name), data, size);
}

bool Writer::addMorvaInstance(const char* instanceName, const char* packageName,
                              const char* instanceData) {
  // Blob sizes are 32-bit, as every size in a cache.
  const auto length = static_cast<std::uint32_t>(std::strlen(instanceData));
  return engine->addMorvaInstance(TextureCache::Name(instanceName), TextureCache::Name(packageName),
                                  instanceData, length);
}

bool Writer::addMorvaImageInput(const char* name, const MipData& data) {
  return engine->addMorvaImageInput(TextureCache::Name(name), data.data(), data.size());
}

bool Writer::addTexture(const char* name, unsigned int tag, unsigned int width, unsigned int height,
                        TextureFormat format, MipDataArray& mips, const char* instanceName,
                        const char* packageName) {
  TextureCache::TextureEntry entry;
  entry.format = format;
  entry.storage = TextureCache::MorvaSource;
  entry.width = static_cast<std::uint16_t>(width);
  entry.height = static_cast<std::uint16_t>(height);
  // Levels are described by their sizes only; their bytes are never read.
  entry.mipLevels.reserve(mips.size());
  for (unsigned int level = 0; level < mips.size(); ++level) {
    entry.mipLevels.push_back(TextureCache::BlobEntry{0, 0, 0, mips[level].size()});
  }
  entry.tag = tag;
  return engine->addTexture(TextureCache::Name(name), entry, TextureCache::Name(instanceName),
                            TextureCache::Name(packageName));
}

}  // namespace zib_api
