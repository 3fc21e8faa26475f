#include <zlib.h>

#include "storage/codec.h"

namespace TextureCache {

bool ZLibCodec::encode(const ByteBuffer& input, ByteBuffer& output, std::uint32_t, std::uint32_t,
                       std::uint32_t, std::uint32_t) {
  const std::uint32_t n = input.size();
  // Room for zlib's worst case, even for input that does not compress at all.
  const std::uint64_t room = std::uint64_t{n} + n / 4 + 128;
  if (room > UINT32_MAX || !output.resize(static_cast<std::uint32_t>(room))) return false;
  auto produced = static_cast<uLongf>(room);
  if (compress(output.data(), &produced, input.data(), n) != Z_OK) return false;
  return output.resize(static_cast<std::uint32_t>(produced));
}

bool ZLibCodec::decode(const ByteBuffer& input, ByteBuffer& output) {
  auto produced = static_cast<uLongf>(output.size());
  // A stream that ends early would leave the tail of the output unwritten: not a level.
  return uncompress(output.data(), &produced, input.data(), input.size()) == Z_OK &&
         produced == output.size();
}

}  // namespace TextureCache
