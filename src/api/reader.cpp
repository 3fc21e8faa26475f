#include <zib_api/zib_api.h>

#include <string>

#include "reader/reader_engine.h"

namespace zib_api {

// A plain new-expression gives the engine's memory back when its constructor throws.
Reader::Reader(const wchar_t* basePath)
    : engine(new TextureCache::ReaderEngine(std::wstring(basePath))) {}

Reader::~Reader() { delete engine; }

bool Reader::getMipMap(const char* name, unsigned int width, unsigned int height, char* buffer,
                       unsigned int bufferSize) {
  return engine->getMipMap(name, width, height, buffer, bufferSize);
}

unsigned int Reader::textureCount() const { return engine->textureCount(); }

const char* Reader::textureName(unsigned int index) const { return engine->textureName(index); }

bool Reader::getTextureInfo(const char* name, TextureInfo& info) const {
  TextureCache::TextureDescription description;
  if (name == nullptr || !engine->describe(name, description)) return false;
  info.format = static_cast<TextureFormat>(description.format);
  info.width = description.width;
  info.height = description.height;
  info.levelCount = description.levelCount;
  info.tag = description.tag;
  return true;
}

unsigned int Reader::levelSize(const char* name, unsigned int level) const {
  return name == nullptr ? 0 : engine->levelSize(name, level);
}

CacheStatus Reader::openStatus() const { return engine->openStatus(); }

bool Reader::getMipLevel(const char* name, unsigned int level, char* buffer,
                         unsigned int bufferSize) {
  return name != nullptr && engine->getMipLevel(name, level, buffer, bufferSize);
}

}  // namespace zib_api
