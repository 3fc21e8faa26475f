#ifndef ZIB_FORMAT_HEADER_LOAD_H
#define ZIB_FORMAT_HEADER_LOAD_H

#include <cstdint>
#include <memory>
#include <utility>

#include "base/byte_buffer.h"
#include "format/cache_index.h"
#include "format/input_archive.h"

namespace TextureCache {

// The frame every header load shares: lets `parse` read the bytes of a header file from an
// archive. When there are none (the file could not be read) or they do not parse, flags and
// data-file count get back the values they had, textures and names are emptied, and `discard`
// empties whatever else `parse` fills, so no part of a malformed header is kept. A template rather
// than a function taking a std::function: the load must not allocate more than the parse.
template <typename Parse, typename Discard>
bool loadHeaderWith(CacheIndex& index, std::unique_ptr<ByteBuffer> bytes, Parse parse,
                    Discard discard) {
  const std::uint32_t flags = index.flags;
  const std::uint32_t dataFileCount = index.dataFileCount;
  if (bytes != nullptr) {
    InputArchive archive(std::move(bytes));
    try {
      parse(archive);
      return true;
    } catch (const DeserializationError&) {
      // Falls through: no part of a malformed header is kept.
    }
  }
  index.flags = flags;
  index.dataFileCount = dataFileCount;
  index.textures.clear();
  index.names.clear();
  discard();
  return false;
}

}  // namespace TextureCache

#endif  // ZIB_FORMAT_HEADER_LOAD_H
