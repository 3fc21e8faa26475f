// The Zip codec must answer exactly as zlib's uncompress does, whichever inflater the build
// uses: the same success or failure, and the same bytes on success, for every stream zlib's
// compressor makes and for damaged ones.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "storage/codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using TextureCache::ByteBuffer;

struct Outcome {
  bool ok = false;
  Bytes bytes;
};

Outcome decodeWithCodec(const Bytes& stream, std::size_t size) {
  ByteBuffer input;
  ByteBuffer output;
  EXPECT_TRUE(input.resize(static_cast<std::uint32_t>(stream.size())));
  if (!stream.empty()) std::memcpy(input.data(), stream.data(), stream.size());
  EXPECT_TRUE(output.resize(static_cast<std::uint32_t>(size)));
  Outcome outcome;
  outcome.ok = TextureCache::codecById(TextureCache::kZipCodecId)->decode(input, output);
  outcome.bytes.assign(output.data(), output.data() + output.size());
  return outcome;
}

// The reference: zlib's one-call inflate, successful only when it fills the output. With no
// room it is given one byte, since uncompress would otherwise take a one-byte stream for an
// empty one.
Outcome decodeWithZlib(const Bytes& stream, std::size_t size) {
  Outcome outcome;
  outcome.bytes.resize(std::max<std::size_t>(size, 1));
  auto produced = static_cast<uLongf>(outcome.bytes.size());
  outcome.ok = uncompress(outcome.bytes.data(), &produced, stream.data(),
                          static_cast<uLong>(stream.size())) == Z_OK &&
               produced == size;
  outcome.bytes.resize(size);
  return outcome;
}

std::string describe(const Outcome& codec, const Outcome& zlib, std::size_t streamSize,
                     std::size_t size) {
  return std::string("codec ") + (codec.ok ? "accepts" : "rejects") + ", zlib " +
         (zlib.ok ? "accepts" : "rejects") + " (" + std::to_string(streamSize) + " bytes into " +
         std::to_string(size) + ")";
}

// Compares both decoders; returns false (after one failure message) when they differ.
bool agree(const Bytes& stream, std::size_t size, const std::string& what) {
  const Outcome codec = decodeWithCodec(stream, size);
  const Outcome zlib = decodeWithZlib(stream, size);
  if (codec.ok == zlib.ok && (!codec.ok || codec.bytes == zlib.bytes)) return true;
  ADD_FAILURE() << what << ": " << describe(codec, zlib, stream.size(), size);
  return false;
}

// Reads a deflate stream bit by bit, least significant first.
class BitReader {
 public:
  BitReader(const Bytes& bytes, std::size_t startByte) : data(bytes), at(startByte * 8) {}
  bool ended() const { return at > data.size() * 8; }
  std::uint32_t bits(int n) {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) value |= static_cast<std::uint32_t>(bit()) << i;
    return value;
  }
  // A Huffman code, most significant bit first.
  std::uint32_t code(int n) {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = (value << 1) | bit();
    return value;
  }
  void alignToByte() { at = (at + 7) / 8 * 8; }
  void skipBytes(std::size_t n) { at += n * 8; }

 private:
  std::uint32_t bit() {
    const std::size_t index = at++ / 8;
    return index < data.size() ? (std::uint32_t{data[index]} >> ((at - 1) % 8)) & 1u : 0u;
  }
  const Bytes& data;
  std::size_t at;
};

// True when the stream, read up to its first dynamic block, uses a code of the fixed Huffman
// block that the format reserves: length symbols 286 and 287, distance symbols 30 and 31.
// zlib rejects them; libdeflate decodes them, and the checksum may still match (runs of one
// byte value), so the two can differ there and only there.
bool usesReservedFixedCode(const Bytes& stream) {
  static const int lengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  BitReader in(stream, 2);
  while (!in.ended()) {
    const std::uint32_t final = in.bits(1);
    const std::uint32_t type = in.bits(2);
    if (type == 0) {
      in.alignToByte();
      const std::uint32_t length = in.bits(16);
      in.bits(16);
      in.skipBytes(length);
    } else if (type == 1) {
      for (;;) {
        if (in.ended()) return false;
        std::uint32_t symbol = in.code(7);
        if (symbol <= 0x17) {
          symbol += 256;
        } else {
          symbol = (symbol << 1) | in.code(1);
          if (symbol >= 0x30 && symbol <= 0xBF) {
            symbol -= 0x30;
          } else if (symbol >= 0xC0 && symbol <= 0xC7) {
            symbol = symbol - 0xC0 + 280;
          } else {
            symbol = ((symbol << 1) | in.code(1)) - 0x190 + 144;
          }
        }
        if (symbol == 256) break;
        if (symbol < 256) continue;
        if (symbol > 285) return true;
        in.bits(lengthExtra[symbol - 257]);
        const std::uint32_t distance = in.code(5);
        if (distance > 29) return true;
        in.bits(distance < 4 ? 0 : static_cast<int>(distance / 2 - 1));
      }
    } else {
      return false;
    }
    if (final != 0) return false;
  }
  return false;
}

Bytes deflateWith(const Bytes& input, int level, int windowBits, int strategy,
                  const Bytes& dictionary = {}) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, strategy), Z_OK);
  if (!dictionary.empty()) {
    EXPECT_EQ(deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())),
              Z_OK);
  }
  Bytes out(deflateBound(&z, static_cast<uLong>(input.size())) + 16);
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Sample {
  std::string name;
  Bytes input;
};

std::vector<Sample> samples() {
  std::mt19937 random(11);
  Bytes noise(3000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  Bytes text;
  for (int i = 0; text.size() < 20000; ++i) {
    const std::string line = "layer[" + std::to_string(i % 7) + "].roughness = 0." +
                             std::to_string(i * 37 % 1000) + ";\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  Bytes gradient(64 * 64 * 4);
  for (std::size_t i = 0; i < gradient.size(); ++i) {
    gradient[i] = static_cast<std::uint8_t>((i / 4 % 64) * (i % 4 + 1) / 8 + (i / 256) / 8 +
                                            ((random() & 15) == 0 ? 1 : 0));
  }
  return {{"empty", {}},  {"one byte", {0x2A}},   {"noise", noise},
          {"text", text}, {"gradient", gradient}, {"zeros", Bytes(70000, 0)}};
}

// Every stream zlib's compressor makes for the samples: stored, fixed and dynamic blocks,
// every window size, the strategies.
std::vector<std::pair<std::string, Bytes>> corpus() {
  std::vector<std::pair<std::string, Bytes>> streams;
  const struct {
    const char* name;
    int level;
    int windowBits;
    int strategy;
  } settings[] = {{"stored", 0, 15, Z_DEFAULT_STRATEGY},
                  {"fast", 1, 15, Z_DEFAULT_STRATEGY},
                  {"default", 6, 15, Z_DEFAULT_STRATEGY},
                  {"best", 9, 15, Z_DEFAULT_STRATEGY},
                  {"window 9", 6, 9, Z_DEFAULT_STRATEGY},
                  {"window 12", 6, 12, Z_DEFAULT_STRATEGY},
                  {"filtered", 6, 15, Z_FILTERED},
                  {"huffman only", 6, 15, Z_HUFFMAN_ONLY},
                  {"rle", 6, 15, Z_RLE},
                  {"fixed", 6, 15, Z_FIXED}};
  for (const Sample& sample : samples()) {
    for (const auto& s : settings) {
      streams.emplace_back(sample.name + ", " + s.name,
                           deflateWith(sample.input, s.level, s.windowBits, s.strategy));
    }
  }
  return streams;
}

std::size_t decodedSize(const Bytes& stream) {
  // Large enough for every sample; the exact size is whatever zlib produces.
  Bytes out(1 << 17);
  auto produced = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &produced, stream.data(), static_cast<uLong>(stream.size())),
            Z_OK);
  return produced;
}

TEST(ZLibDifferentialTest, AgreesOnEveryStreamOfTheCorpusAndEveryOutputSize) {
  for (const auto& [name, stream] : corpus()) {
    const std::size_t size = decodedSize(stream);
    EXPECT_TRUE(decodeWithCodec(stream, size).ok) << name;
    EXPECT_FALSE(usesReservedFixedCode(stream)) << name;
    // Exactly, one byte short (too long a stream), one byte more (a short one), none.
    for (const std::size_t room : {size, size + 1, size > 0 ? size - 1 : 0, std::size_t{0}}) {
      agree(stream, room, name);
    }
    Bytes trailing = stream;
    trailing.insert(trailing.end(), {0x00, 0xFF, 0x13});
    agree(trailing, size, name + ", bytes after the stream");
  }
}

// Damage: identical answers, except that libdeflate also decodes the reserved codes of the
// fixed Huffman block (see usesReservedFixedCode).
TEST(ZLibDifferentialTest, AgreesOnTruncatedDamagedAndMutatedStreams) {
  std::mt19937 random(5);
  for (const auto& named : corpus()) {
    // Plain references: clang 14 cannot capture structured bindings in a lambda.
    const std::string& name = named.first;
    const Bytes& stream = named.second;
    const std::size_t size = decodedSize(stream);
    int failures = 0;
    const auto check = [&](const Bytes& changed, const std::string& how) {
      const Outcome codec = decodeWithCodec(changed, size);
      const Outcome zlib = decodeWithZlib(changed, size);
      if (codec.ok == zlib.ok && (!codec.ok || codec.bytes == zlib.bytes)) return;
#if defined(ZIB_API_USE_LIBDEFLATE)
      if (codec.ok && !zlib.ok && usesReservedFixedCode(changed)) return;
#endif
      if (failures++ < 3) {
        ADD_FAILURE() << name << ", " << how << ": " << describe(codec, zlib, changed.size(), size);
      }
    };
    // Cut at every length (every tenth for long streams).
    const std::size_t step = stream.size() > 2000 ? stream.size() / 200 : 1;
    for (std::size_t n = 0; n < stream.size(); n += step) {
      check(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n)), "cut");
    }
    // Wrong checksum, a preset-dictionary flag, a header that does not check.
    if (stream.size() >= 6) {
      Bytes checksum = stream;
      checksum.back() ^= 0x01;
      check(checksum, "checksum");
      Bytes header = stream;
      header[1] ^= 0x01;
      check(header, "header check bits");
    }
    // Every bit of short streams, random edits of long ones.
    const std::size_t flips = stream.size() <= 128 ? stream.size() * 8 : 400;
    for (std::size_t k = 0; k < flips; ++k) {
      Bytes changed = stream;
      if (changed.empty()) break;
      const std::size_t bit = stream.size() <= 128 ? k : random() % (changed.size() * 8);
      changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      check(changed, "bit " + std::to_string(bit));
    }
    for (int k = 0; k < 200 && !stream.empty(); ++k) {
      Bytes changed = stream;
      const std::size_t at = random() % changed.size();
      switch (random() % 3) {
        case 0:
          changed[at] = static_cast<std::uint8_t>(random());
          break;
        case 1:
          changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(at),
                         static_cast<std::uint8_t>(random()));
          break;
        default:
          changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(at));
          break;
      }
      check(changed, "edit at " + std::to_string(at));
    }
  }
}

TEST(ZLibDifferentialTest, BothRejectAStreamThatNeedsAPresetDictionary) {
  const Bytes dictionary(100, 'd');
  const Bytes input(500, 'd');
  const Bytes stream = deflateWith(input, 6, 15, Z_DEFAULT_STRATEGY, dictionary);
  ASSERT_NE(stream[1] & 0x20, 0);  // the FDICT bit
  EXPECT_FALSE(decodeWithCodec(stream, input.size()).ok);
  agree(stream, input.size(), "preset dictionary");
}

}  // namespace
