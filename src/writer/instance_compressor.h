#ifndef ZIB_WRITER_INSTANCE_COMPRESSOR_H
#define ZIB_WRITER_INSTANCE_COMPRESSOR_H

#include <zlib.h>

#include "base/byte_buffer.h"
#include "base/uncopyable.h"

namespace TextureCache {

// Compresses instance data at commit, one blob after another, into exactly the zlib stream
// of zlib's one-call `compress` at the default level. Every instance entry is a zlib stream,
// also when the stream is longer than the data (short texts always are: the stream's own
// header and checksum take 6 bytes), so no instance the host handed in is lost. One deflate
// state and one output buffer serve every blob: setting up a fresh state, and handing its
// memory back, costs more than compressing a blob of a few kilobytes. Used by one thread.
class InstanceCompressor : Uncopyable {
 public:
  InstanceCompressor() = default;
  ~InstanceCompressor();

  // True with the stream in `compressed()`; false only when memory ran out (then tried
  // afresh for the next blob).
  bool compress(const ByteBuffer& data);
  // The last stream compressed; valid until the next call.
  const ByteBuffer& compressed() const { return output; }

 private:
  bool ready();

  z_stream stream{};
  bool initialised = false;
  bool used = false;  // the state holds a finished or abandoned stream and needs a reset
  ByteBuffer output;
};

}  // namespace TextureCache

#endif  // ZIB_WRITER_INSTANCE_COMPRESSOR_H
