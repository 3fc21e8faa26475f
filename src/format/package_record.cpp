#include "format/package_record.h"

#include <morva_engine.h>

namespace TextureCache {

EngineBuffer::~EngineBuffer() {
  if (buffer != nullptr) morvaContextMemoryFree(context, buffer);
}

}  // namespace TextureCache
