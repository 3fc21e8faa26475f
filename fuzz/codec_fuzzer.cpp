// Decoding fuzzed blobs with both codecs, into owning and borrowed outputs of a fuzzed size,
// against zlib's own uncompress plus the length check (codec 1) and an exact-length copy
// (codec 6); and encoding the same bytes must decode back to them.
//
// Input: u8 flags (bit 0: borrowed output), u16 output size, then the blob.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/byte_buffer.h"
#include "fuzz_support.h"
#include "storage/codec.h"

namespace {

using TextureCache::ByteBuffer;
using TextureCache::Codec;

std::optional<std::vector<std::uint8_t>> reference(std::uint32_t id,
                                                   const std::vector<std::uint8_t>& blob,
                                                   std::uint32_t outputSize) {
  if (id == TextureCache::kMvpakCodecId) {
    if (blob.size() != outputSize) return std::nullopt;
    return blob;
  }
  std::vector<std::uint8_t> decoded(std::max<std::uint32_t>(outputSize, 1));
  uLongf length = outputSize;
  if (uncompress(decoded.data(), &length, blob.data(), static_cast<uLong>(blob.size())) != Z_OK ||
      length != outputSize) {
    return std::nullopt;
  }
  decoded.resize(outputSize);
  return decoded;
}

// Decodes into an output of `outputSize` bytes that starts out as 0x5A everywhere.
bool decode(Codec& codec, const std::vector<std::uint8_t>& blob, std::uint32_t outputSize,
            bool borrowed, std::vector<std::uint8_t>& result) {
  ByteBuffer input(const_cast<std::uint8_t*>(blob.data()), static_cast<std::uint32_t>(blob.size()));
  std::vector<std::uint8_t> memory(std::max<std::uint32_t>(outputSize, 1), 0x5A);
  bool ok = false;
  if (borrowed) {
    ByteBuffer output(memory.data(), outputSize);
    ok = codec.decode(input, output);
    if (output.size() != outputSize) zib_fuzz::fail("decode resized a borrowed output");
  } else {
    ByteBuffer output;
    if (!output.resize(outputSize)) zib_fuzz::fail("no memory for the output");
    if (outputSize > 0) std::memset(output.data(), 0x5A, outputSize);
    ok = codec.decode(input, output);
    if (output.size() != outputSize) zib_fuzz::fail("decode resized its output");
    if (outputSize > 0) std::memcpy(memory.data(), output.data(), outputSize);
  }
  memory.resize(outputSize);
  result = std::move(memory);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zib_fuzz::loadLibraryOnce();
  zib_fuzz::ByteSource source(data, size);
  const bool borrowed = (source.u8() & 1u) != 0;
  const std::uint32_t outputSize = source.u16();
  const std::vector<std::uint8_t> blob = source.rest();
  for (const std::uint32_t id : {TextureCache::kZipCodecId, TextureCache::kMvpakCodecId}) {
    Codec* codec = TextureCache::codecById(id);
    if (codec == nullptr) zib_fuzz::fail("a codec is missing from the registry");
    std::vector<std::uint8_t> decoded;
    const bool ok = decode(*codec, blob, outputSize, borrowed, decoded);
    const auto expected = reference(id, blob, outputSize);
    if (ok != expected.has_value()) zib_fuzz::fail("decode disagrees with the reference");
    if (ok && decoded != *expected) zib_fuzz::fail("decode delivered other bytes");

    // What a codec encodes, it decodes back into exactly the original length.
    ByteBuffer input(const_cast<std::uint8_t*>(blob.data()),
                     static_cast<std::uint32_t>(blob.size()));
    ByteBuffer encoded;
    if (!codec->encode(input, encoded, 0, 0, 0, 0)) zib_fuzz::fail("encode failed");
    const std::vector<std::uint8_t> stream(encoded.data(), encoded.data() + encoded.size());
    if (!decode(*codec, stream, static_cast<std::uint32_t>(blob.size()), borrowed, decoded) ||
        decoded != blob) {
      zib_fuzz::fail("an encoded blob does not decode back");
    }
  }
  return 0;
}
