// Commit's compressor must store exactly what zlib's one-call compress gives, also streams
// longer than their data, however many blobs went through the same state before and
// whatever they left it in.
#include "writer/instance_compressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace TextureCache {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Outcome {
  bool ok = false;
  Bytes stream;
};

Outcome withCompress(const Bytes& data) {
  Outcome outcome;
  Bytes room(compressBound(static_cast<uLong>(data.size())));
  auto length = static_cast<uLongf>(room.size());
  outcome.ok = compress(room.data(), &length, data.data(), static_cast<uLong>(data.size())) == Z_OK;
  if (outcome.ok) outcome.stream.assign(room.begin(), room.begin() + static_cast<long>(length));
  return outcome;
}

Outcome withCompressor(InstanceCompressor& compressor, const Bytes& data) {
  ByteBuffer blob;
  EXPECT_TRUE(blob.resize(static_cast<std::uint32_t>(data.size())));
  if (!data.empty()) std::memcpy(blob.data(), data.data(), data.size());
  Outcome outcome;
  outcome.ok = compressor.compress(blob);
  if (outcome.ok) {
    const ByteBuffer& stream = compressor.compressed();
    outcome.stream.assign(stream.data(), stream.data() + stream.size());
  }
  return outcome;
}

Bytes text(std::size_t size, std::uint32_t seed) {
  std::string lines;
  for (std::uint32_t p = 0; lines.size() < size; ++p) {
    seed = seed * 1664525u + 1013904223u;
    lines += "layer[" + std::to_string(p % 8) + "].gain = " + std::to_string(seed >> 22) + ";\n";
  }
  return Bytes(lines.begin(), lines.begin() + static_cast<long>(size));
}

Bytes noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST(InstanceCompressorTest, GivesWhatCompressGivesForEveryBlobInTurn) {
  std::vector<std::pair<std::string, Bytes>> blobs = {
      {"text", text(3000, 1)},
      {"one byte", Bytes{0x41}},
      {"text after a refusal", text(3000, 2)},
      {"six zero bytes", Bytes(6, 0)},
      {"noise", noise(4096, 3)},
      {"text after noise", text(5000, 4)},
      {"repeated byte", Bytes(100000, 0x5a)},
      {"larger than the window", text(200000, 5)},
      {"noise, larger than the window", noise(70000, 6)},
      {"short text", text(40, 7)},
      {"text again", text(3000, 1)},
  };
  // Just around the size where the stream grows longer than its data: each one exactly as
  // compress gives it.
  const Bytes edge = noise(600, 8);
  for (std::size_t cut = 20; cut <= 600; cut += 29) {
    Bytes mixed(edge.begin(), edge.begin() + static_cast<long>(cut));
    mixed.resize(600, 0);
    blobs.emplace_back("noise then zeros, " + std::to_string(cut), mixed);
  }
  InstanceCompressor compressor;
  std::size_t longer = 0;
  for (const auto& [what, data] : blobs) {
    const Outcome expected = withCompress(data);
    ASSERT_TRUE(expected.ok) << what;
    const Outcome actual = withCompressor(compressor, data);
    EXPECT_TRUE(actual.ok) << what;
    EXPECT_EQ(actual.stream, expected.stream) << what;
    if (expected.stream.size() > data.size()) ++longer;
  }
  EXPECT_GE(longer, 4u);  // streams longer than their data really came between the others
}

}  // namespace
}  // namespace TextureCache
