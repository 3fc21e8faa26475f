#include "writer/instance_compressor.h"

#include <cstdint>

namespace TextureCache {
namespace {

// Where zlib's sizes are 64 bits wide, a bound may pass what a 32-bit size describes.
bool fitsIn32Bits(std::uint64_t size) { return size <= UINT32_MAX; }

}  // namespace

InstanceCompressor::~InstanceCompressor() {
  if (initialised) deflateEnd(&stream);
}

bool InstanceCompressor::ready() {
  if (!initialised) {
    stream = z_stream{};
    // What `compress` sets up: the default level, window and memory level.
    initialised = deflateInit(&stream, Z_DEFAULT_COMPRESSION) == Z_OK;
    used = false;
    return initialised;
  }
  // A reset starts the same stream a fresh state would, whatever the last blob left.
  if (used && deflateReset(&stream) != Z_OK) return false;
  used = false;
  return true;
}

bool InstanceCompressor::compress(const ByteBuffer& data) {
  if (!ready()) return false;
  // Room for the longest stream the data can give; for data near 4 GiB that room is past
  // what a 32-bit size describes.
  const uLong bound = deflateBound(&stream, data.size());
  if (!fitsIn32Bits(bound) || !output.resize(static_cast<std::uint32_t>(bound))) return false;
  used = true;
  stream.next_in = data.data();
  stream.avail_in = data.size();
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(bound);
  // All input and the finish in one call, as `compress` does for a blob of 32-bit size.
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return false;
  return output.resize(static_cast<std::uint32_t>(stream.total_out));
}

}  // namespace TextureCache
