#include <cstring>

#include "storage/codec.h"

namespace TextureCache {

bool MvpakCodec::encode(const ByteBuffer& input, ByteBuffer& output, std::uint32_t, std::uint32_t,
                        std::uint32_t, std::uint32_t) {
  const std::uint32_t n = input.size();
  // A borrowed output keeps its own size; it only has to hold the input.
  output.resize(n);
  if (output.size() < n) return false;
  if (n > 0) std::memcpy(output.data(), input.data(), n);
  return true;
}

bool MvpakCodec::decode(const ByteBuffer& input, ByteBuffer& output) {
  // The output is sized to the decoded length: a stored blob of any other length is not it.
  const std::uint32_t n = input.size();
  if (n != output.size()) return false;
  if (n > 0) std::memcpy(output.data(), input.data(), n);
  return true;
}

}  // namespace TextureCache
