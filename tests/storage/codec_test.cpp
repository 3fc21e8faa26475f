/*
 * Checks the Zip and mvpak codecs, both fetched by id, on what they write, what they read back and
 * what they refuse. Test bytes go into a ByteBuffer through fill, pass through encode or decode,
 * and come back as vectors for comparison. Zip streams are held against ones made by calling zlib
 * or libdeflate directly with the same level. Outputs are either owning buffers, which the codec
 * sizes itself, or buffers borrowed over a vector, whose fixed room is part of what is tested.
 */
#include "storage/codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#if defined(ZIB_API_USE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include "support/allocators.h"

namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;
using TextureCache::ByteBuffer;
using TextureCache::Codec;
using TextureCache::codecById;
using TextureCache::ZipCompressor;
using Bytes = std::vector<std::uint8_t>;

// An owning buffer holding a copy of `bytes`.
void fill(ByteBuffer& buffer, const std::vector<std::uint8_t>& bytes) {
  // A failed assertion returns from fill alone, so the calling test carries on with the buffer as
  // it is. The macro needs a void function, hence the out parameter.
  ASSERT_TRUE(buffer.resize(static_cast<std::uint32_t>(bytes.size())));
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
}

std::vector<std::uint8_t> contents(const ByteBuffer& buffer) {
  return {buffer.data(), buffer.data() + buffer.size()};
}

// The fixed seed gives the same bytes on every run, and a shorter request is a prefix of a longer
// one. Expected streams can therefore be compared across calls and threads.
std::vector<std::uint8_t> randomBytes(std::size_t n) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(n);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// The text is 11 characters long, so index 11 starts again at 'l' and the terminating null never
// gets in.
std::vector<std::uint8_t> repetitive(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>("level data "[i % 11]);
  return bytes;
}

// Both helpers dereference the lookup unchecked, so they rely on these two ids having a codec.
Codec& zip() { return *codecById(TextureCache::kZipCodecId); }
Codec& mvpak() { return *codecById(TextureCache::kMvpakCodecId); }

// The zeros ask for nothing in particular: the first is the level plus one, so 0 means the default
// level, and the second selects zlib.
std::vector<std::uint8_t> zipEncoded(const std::vector<std::uint8_t>& bytes) {
  ByteBuffer input;
  ByteBuffer output;
  fill(input, bytes);
  EXPECT_TRUE(zip().encode(input, output, 0, 0, 0, 0));
  return contents(output);
}

TEST(CodecRegistryTest, MapsCodecIdsToCodecs) {
  const struct {
    std::uint32_t id;
    const char* name;  // null: no codec
  } cases[] = {{0, nullptr}, {1, "Zip"},   {2, nullptr}, {3, nullptr},   {4, nullptr},
               {5, nullptr}, {6, "mvpak"}, {7, nullptr}, {255, nullptr}, {0xFFFFFFFF, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Codec* codec = codecById(c.id);
    if (c.name == nullptr) {
      EXPECT_EQ(codec, nullptr);
      continue;
    }
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->name(), c.name);
    EXPECT_EQ(codec->codeByte(), 3);
    EXPECT_TRUE(codec->accepts(0));
    EXPECT_TRUE(codec->accepts(0xFFFFFFFF));
    // One object serves every caller.
    EXPECT_EQ(codecById(c.id), codec);
  }
  // Id 0 has no codec and yet can be stored with, so a null lookup alone does not mean that an id
  // is unusable.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(TextureCache::canStoreWith(c.id), c.id == 0 || c.name != nullptr);
  }
}

// The stream each compressor writes by itself, at `level` (-1: the default).
Bytes zlibStream(const Bytes& plain, int level) {
  // compress2 reads size as the room available and overwrites it with the length written, so the
  // vector is trimmed afterwards.
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  Bytes stream(size);
  EXPECT_EQ(compress2(stream.data(), &size, plain.data(), static_cast<uLong>(plain.size()), level),
            Z_OK);
  stream.resize(size);
  return stream;
}

#if defined(ZIB_API_USE_LIBDEFLATE)
Bytes libdeflateStream(const Bytes& plain, int level) {
  // libdeflate has no -1 for its default level, so the helper settles on 6, and the Zip codec is
  // expected to make the same choice.
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level < 0 ? 6 : level);
  Bytes stream(libdeflate_zlib_compress_bound(compressor, plain.size()));
  // The compression has finished before the outer resize runs, so shrinking to the returned length
  // keeps the bytes just written.
  stream.resize(libdeflate_zlib_compress(compressor, plain.data(), plain.size(), stream.data(),
                                         stream.size()));
  libdeflate_free_compressor(compressor);
  return stream;
}
#endif

Bytes zipEncodedWith(const Bytes& plain, const TextureCache::EncodeOptions& options) {
  ByteBuffer input;
  ByteBuffer output;
  fill(input, plain);
  EXPECT_TRUE(TextureCache::encodeWith(zip(), input, output, options));
  return contents(output);
}

TEST(ZLibCodecTest, WritesTheStreamOfTheCompressorAndLevelAskedFor) {
  const Bytes plain = repetitive(5000);
  for (const int level : {-1, 0, 1, 5, 6, 9}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(zipEncodedWith(plain, TextureCache::zipOptions(level, ZipCompressor::Zlib)),
              zlibStream(plain, level));
#if defined(ZIB_API_USE_LIBDEFLATE)
    EXPECT_EQ(zipEncodedWith(plain, TextureCache::zipOptions(level, ZipCompressor::Libdeflate)),
              libdeflateStream(plain, level));
#endif
  }
  // Asked for nothing in particular: zlib's own stream at its default level.
  EXPECT_EQ(zipEncoded(plain), zlibStream(plain, -1));
  EXPECT_EQ(TextureCache::fastestZipCompressor(),
            TextureCache::kBuildHasLibdeflate ? ZipCompressor::Libdeflate : ZipCompressor::Zlib);
}

TEST(ZLibCodecTest, RefusesALevelOrACompressorItDoesNotHave) {
  ByteBuffer input;
  fill(input, repetitive(100));
  // Levels are passed one higher than they are: 10 means level 9, the highest accepted, and 11
  // means level 10, which is refused. Level 10 is refused for compressor 1 too, in any build,
  // although libdeflate itself goes higher.
  const struct {
    std::uint32_t levelPlusOne, compressor;
    bool encodes;
  } cases[] = {{10, 0, true},
               {11, 0, false},
               {0xFFFFFFFF, 0, false},
               {0, 2, false},
               {0, 1, TextureCache::kBuildHasLibdeflate},
               {11, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.levelPlusOne << " " << c.compressor);
    ByteBuffer output;
    EXPECT_EQ(zip().encode(input, output, c.levelPlusOne, c.compressor, 0, 0), c.encodes);
  }
}

// Compressors are kept for reuse across threads and levels: each call must still write the
// stream of its own level, the same in every thread.
TEST(ZLibCodecTest, ThreadsEncodingAtOnceAtMixedLevelsGetTheStreamsOfOneThread) {
  const std::vector<Bytes> inputs = {repetitive(100), randomBytes(3000), repetitive(70000)};
  const int levels[] = {1, 6, 9};
  const ZipCompressor compressor = TextureCache::fastestZipCompressor();
  std::vector<Bytes> expected;
  for (const Bytes& plain : inputs) {
    for (const int level : levels) {
      // Streams are stored input by input with three levels each, so entry 7 is input 7 / 3 = 2 at
      // levels[7 % 3], which is level 6.
      expected.push_back(zipEncodedWith(plain, TextureCache::zipOptions(level, compressor)));
    }
  }
  // Each thread writes its own element and the vector is read after the joins, so no lock is
  // needed.
  std::vector<int> mismatches(8, 0);  // one per thread
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t round = 0; round < 20; ++round) {
        // Threads start at different entries, so in any one round the eight of them work on eight
        // different pairs of input and level. Twenty rounds take each thread through all nine
        // pairs at least twice.
        const std::size_t k = (t + round) % expected.size();
        ByteBuffer input;
        ByteBuffer output;
        const Bytes& plain = inputs[k / 3];
        input.resize(static_cast<std::uint32_t>(plain.size()));
        std::memcpy(input.data(), plain.data(), plain.size());
        const auto options = TextureCache::zipOptions(levels[k % 3], compressor);
        if (!TextureCache::encodeWith(zip(), input, output, options) ||
            contents(output) != expected[k]) {
          ++mismatches[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_THAT(mismatches, Each(0));
}

TEST(ZLibCodecTest, EncodesEmptyInputAsTheEmptyStream) {
  const std::vector<std::uint8_t> empty;
  const std::vector<std::uint8_t> stream = zipEncoded(empty);
  EXPECT_THAT(stream, ElementsAreArray({0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
  ByteBuffer input;
  fill(input, stream);
  ByteBuffer output;
  // The output was never given a size, which suits a stream that decodes to no bytes.
  EXPECT_TRUE(zip().decode(input, output));
}

TEST(ZLibCodecTest, RoundTripsWithinTheWorstCaseRoom) {
  for (const std::size_t n : {std::size_t{1}, std::size_t{1000}, std::size_t{65536 + 7}}) {
    for (const bool compressible : {false, true}) {
      SCOPED_TRACE(testing::Message() << n << (compressible ? " repetitive" : " random"));
      const auto original = compressible ? repetitive(n) : randomBytes(n);
      const auto stream = zipEncoded(original);
      // The room allowed is a quarter more than the input plus 128 bytes: 129 for one byte, 1378
      // for 1000. The constant part covers the framing that outweighs tiny inputs.
      EXPECT_LE(stream.size(), n + n / 4 + 128);
      // A single byte cannot shrink, and n / 4 would be 0 there, so the check is left to the
      // longer inputs.
      if (compressible && n > 100) {
        EXPECT_LT(stream.size(), n / 4);
      }
      ByteBuffer input;
      fill(input, stream);
      std::vector<std::uint8_t> decoded(n);
      // The output borrows the vector's storage, so the vector must not be resized while the
      // buffer is in use.
      ByteBuffer output(decoded.data(), static_cast<std::uint32_t>(n));
      ASSERT_TRUE(zip().decode(input, output));
      EXPECT_EQ(decoded, original);
    }
  }
}

TEST(ZLibCodecTest, DecodesOnlyIntoAnOutputOfExactlyTheEncodedLength) {
  const auto original = repetitive(100);
  ByteBuffer input;
  fill(input, zipEncoded(original));
  for (const std::size_t room : {99u, 100u, 101u}) {
    SCOPED_TRACE(room);
    std::vector<std::uint8_t> decoded(room, 0xEE);
    ByteBuffer output(decoded.data(), static_cast<std::uint32_t>(room));
    EXPECT_EQ(zip().decode(input, output), room == 100);
    // With one byte too many, the decode is refused and the spare byte must keep its filler. The
    // text is plain ASCII, so 0xEE cannot have come from it.
    if (room == 101) {
      EXPECT_EQ(decoded.back(), 0xEE);
    }
  }
}

TEST(ZLibCodecTest, RejectsCutAndDamagedStreams) {
  const auto original = randomBytes(500);
  const auto stream = zipEncoded(original);
  // Guards the iterator arithmetic and the middle index below against a stream too short for them.
  ASSERT_GT(stream.size(), 2u);
  const std::vector<std::uint8_t> cut(stream.begin(), stream.end() - 1);
  auto damaged = stream;
  damaged[damaged.size() / 2] ^= 0x40;
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {{"last byte cut off", cut},
               {"one bit flipped", damaged},
               {"no bytes", {}},
               {"not zlib", randomBytes(64)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ByteBuffer input;
    fill(input, c.bytes);
    // The output has exactly the original length, so a refusal of the cut or damaged stream is due
    // to the stream and not to the room.
    std::vector<std::uint8_t> decoded(original.size());
    ByteBuffer output(decoded.data(), static_cast<std::uint32_t>(decoded.size()));
    EXPECT_FALSE(zip().decode(input, output));
  }
}

TEST(ZLibCodecTest, EncodeReportsMemoryRunningOut) {
  ByteBuffer input;
  fill(input, repetitive(1000));
  // The input is filled before the failing allocator is installed, as its own allocation would
  // otherwise be hit. The output is declared after it, so that encode is what meets the failure.
  zib_test::CountdownAllocator failing(0, false);
  zib_test::ScopedAllocator scoped(failing);
  ByteBuffer output;
  EXPECT_FALSE(zip().encode(input, output, 0, 0, 0, 0));
  // Exactly one failure shows that encode gives up at the first refused allocation instead of
  // trying again.
  EXPECT_EQ(failing.failures(), 1u);
}

TEST(MvpakCodecTest, DecodesOnlyIntoAnOutputOfTheStoredLength) {
  const std::vector<std::uint8_t> stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ByteBuffer input;
  fill(input, stored);
  // The rooms are two bytes short, exact and two bytes over. Room to spare is refused as well,
  // unlike in encode, where the input merely has to fit.
  for (const std::size_t room : {8u, 10u, 12u}) {
    SCOPED_TRACE(room);
    std::vector<std::uint8_t> decoded(room, 0xEE);
    ByteBuffer output(decoded.data(), static_cast<std::uint32_t>(room));
    const bool exact = room == stored.size();
    EXPECT_EQ(mvpak().decode(input, output), exact);
    if (exact) {
      EXPECT_EQ(decoded, stored);
    } else {
      EXPECT_THAT(decoded, Each(0xEE)) << "a refused decode wrote into the output";
    }
  }
}

TEST(MvpakCodecTest, EncodeCopiesIntoAnyOutputThatHoldsTheInput) {
  const std::vector<std::uint8_t> stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ByteBuffer input;
  fill(input, stored);
  {
    // This output starts without a size, so encode has to give it the ten bytes itself.
    ByteBuffer owning;
    ASSERT_TRUE(mvpak().encode(input, owning, 0, 0, 0, 0));
    EXPECT_EQ(contents(owning), stored);
  }
  for (const std::size_t room : {8u, 10u, 12u}) {
    SCOPED_TRACE(room);
    std::vector<std::uint8_t> encoded(room, 0xEE);
    ByteBuffer output(encoded.data(), static_cast<std::uint32_t>(room));
    const bool fits = room >= stored.size();
    EXPECT_EQ(mvpak().encode(input, output, 0, 0, 0, 0), fits);
    // A borrowed output keeps its size; only the input's length is written.
    std::vector<std::uint8_t> expected(room, 0xEE);
    // With room for 12, the ten stored bytes are followed by two of filler. With room for 8,
    // nothing may be written, so the expectation stays all filler.
    if (fits) std::copy(stored.begin(), stored.end(), expected.begin());
    EXPECT_EQ(encoded, expected);
    // As the size of a borrowed output does not shrink to fit, a caller cannot read the encoded
    // length from it: it stays 12 for ten bytes written.
    EXPECT_EQ(output.size(), room);
  }
}

}  // namespace
