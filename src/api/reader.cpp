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

}  // namespace zib_api
