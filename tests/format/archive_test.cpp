#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "format/cache_index.h"
#include "format/coding.h"
#include "format/input_archive.h"
#include "format/output_archive.h"
#include "support/allocators.h"

namespace {

using testing::ElementsAreArray;
using TextureCache::CacheIndex;
using TextureCache::DeserializationError;
using TextureCache::InputArchive;
using TextureCache::OutputArchive;
using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;

// One primitive of the wire encoding, as written and as read back.
struct PrimitiveCase {
  const char* what;
  std::function<void(OutputArchive&)> write;
  std::function<void(InputArchive&)> readAndCheck;
  Bytes bytes;
};

std::vector<PrimitiveCase> primitiveCases() {
  return {
      {"u8 0xE9",
       [](OutputArchive& a) { a.writeU8(0xE9); },
       [](InputArchive& a) { EXPECT_EQ(a.readU8(), 0xE9); },
       {0xE9}},
      {"u16 258",
       [](OutputArchive& a) { a.writeU16(258); },
       [](InputArchive& a) { EXPECT_EQ(a.readU16(), 258); },
       {0x02, 0x01}},
      {"u32 1",
       [](OutputArchive& a) { a.writeU32(1); },
       [](InputArchive& a) { EXPECT_EQ(a.readU32(), 1u); },
       {0x01, 0, 0, 0}},
      {"u32 300",
       [](OutputArchive& a) { a.writeU32(300); },
       [](InputArchive& a) { EXPECT_EQ(a.readU32(), 300u); },
       {0x2C, 0x01, 0, 0}},
      {"u32 0x12345678",
       [](OutputArchive& a) { a.writeU32(0x12345678); },
       [](InputArchive& a) { EXPECT_EQ(a.readU32(), 0x12345678u); },
       {0x78, 0x56, 0x34, 0x12}},
      {"i32 -1",
       [](OutputArchive& a) { a.writeU32(static_cast<std::uint32_t>(-1)); },
       [](InputArchive& a) { EXPECT_EQ(static_cast<std::int32_t>(a.readU32()), -1); },
       {0xFF, 0xFF, 0xFF, 0xFF}},
      {"empty string",
       [](OutputArchive& a) { a.writeString(""); },
       [](InputArchive& a) {
         std::string s = "old";
         a.readString(s);
         EXPECT_EQ(s, "");
       },
       {0, 0, 0, 0}},
      {"string abc",
       [](OutputArchive& a) { a.writeString("abc"); },
       [](InputArchive& a) {
         std::string s;
         a.readString(s);
         EXPECT_EQ(s, "abc");
       },
       {0x03, 0, 0, 0, 0x61, 0x62, 0x63}},
      {"string with 00 and E9",
       [](OutputArchive& a) { a.writeString("\0x\xE9"s); },
       [](InputArchive& a) {
         std::string s;
         a.readString(s);
         EXPECT_EQ(s, "\0x\xE9"s);
       },
       {0x03, 0, 0, 0, 0x00, 0x78, 0xE9}},
      {"count 0",
       [](OutputArchive& a) { a.writeCount(0); },
       [](InputArchive& a) { EXPECT_EQ(a.readCount(9), 0u); },
       {0, 0, 0, 0}},
  };
}

TEST(CodingTest, CodesSixtyFourBitsAsTwoLittleEndianWordsLowFirst) {
  const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  EXPECT_EQ(TextureCache::decodeU64(bytes), 0x8807060504030201u);
  EXPECT_THAT(TextureCache::encodeU64(0x8807060504030201u), ElementsAreArray(bytes));
}

TEST(CodingTest, EncodesLittleEndian) {
  EXPECT_THAT(TextureCache::encodeU16(258), ElementsAreArray({0x02, 0x01}));
  EXPECT_THAT(TextureCache::encodeU32(300), ElementsAreArray({0x2C, 0x01, 0x00, 0x00}));
  const std::uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0xFE};
  EXPECT_EQ(TextureCache::decodeU16(bytes), 0x5678);
  EXPECT_EQ(TextureCache::decodeU32(bytes), 0x12345678u);
  EXPECT_EQ(TextureCache::decodeU32(bytes + 1), 0xFE123456u);
}

TEST(OutputArchiveTest, WritesEachPrimitiveWithoutPaddingOrMarkers) {
  const CacheIndex index(L"unused", 0, 1);
  for (const PrimitiveCase& c : primitiveCases()) {
    SCOPED_TRACE(c.what);
    OutputArchive archive(index);
    c.write(archive);
    EXPECT_TRUE(archive.ok());
    EXPECT_THAT(Bytes(archive.bytes(), archive.bytes() + archive.size()),
                ElementsAreArray(c.bytes));
  }
}

TEST(OutputArchiveTest, AppendsPrimitivesInCallOrderAndKeepsThemAsItGrows) {
  const CacheIndex index(L"unused", 0, 1);
  OutputArchive archive(index);
  Bytes expected;
  // Far past the first room, so the bytes move to larger buffers several times.
  for (int round = 0; round < 2000; ++round) {
    for (const PrimitiveCase& c : primitiveCases()) {
      c.write(archive);
      expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    }
  }
  EXPECT_TRUE(archive.ok());
  ASSERT_EQ(archive.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), archive.bytes()));
}

TEST(OutputArchiveTest, AFailedGrowthFailsTheArchiveForGood) {
  const CacheIndex index(L"unused", 0, 1);
  // The first buffer is given, the next one refused, and every one after that given again.
  zib_test::CountdownAllocator oneRefusal(1, true);
  zib_test::ScopedAllocator scope(oneRefusal);
  OutputArchive archive(index);
  archive.writeU32(1);
  ASSERT_TRUE(archive.ok());
  const Bytes filler(1u << 16, 0xAB);
  archive.writeBytes(filler.data(), static_cast<std::uint32_t>(filler.size()));
  EXPECT_FALSE(archive.ok());
  EXPECT_EQ(oneRefusal.failures(), 1u);
  archive.writeU8(3);  // memory is there again, but the header is lost already
  archive.writeString("abc");
  EXPECT_FALSE(archive.ok());
  EXPECT_EQ(archive.size(), 4u);
}

Bytes withZeros(Bytes bytes, std::size_t zeros) {
  bytes.resize(bytes.size() + zeros, 0);
  return bytes;
}

InputArchive archiveOver(const Bytes& bytes) {
  return InputArchive(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void expectDeserializationError(const std::function<void()>& read) {
  try {
    read();
    ADD_FAILURE() << "no DeserializationError";
  } catch (const DeserializationError& error) {
    EXPECT_STREQ(error.what(), "Deserialization failed");
  }
}

TEST(InputArchiveTest, ReadsEachPrimitiveBackAndFailsOneByteShort) {
  for (const PrimitiveCase& c : primitiveCases()) {
    SCOPED_TRACE(c.what);
    {
      InputArchive archive(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
      c.readAndCheck(archive);
      EXPECT_EQ(archive.position(), c.bytes.size());
    }
    const Bytes cut(c.bytes.begin(), c.bytes.end() - 1);
    InputArchive shorter(cut.data(), static_cast<std::uint32_t>(cut.size()));
    expectDeserializationError([&] { c.readAndCheck(shorter); });
  }
}

TEST(InputArchiveTest, AFailedReadLeavesThePositionAndIgnoresTrailingBytes) {
  const Bytes bytes{0x01, 0x02, 0x03};
  InputArchive archive = archiveOver(bytes);
  EXPECT_EQ(archive.readU16(), 0x0201);
  expectDeserializationError([&] { archive.readU16(); });
  EXPECT_EQ(archive.position(), 2u);
  EXPECT_EQ(archive.readU8(), 0x03);
  expectDeserializationError([&] { archive.readU8(); });
  std::uint8_t untouched = 0x55;
  archive.readBytes(&untouched, 0);
  EXPECT_EQ(untouched, 0x55);
}

TEST(InputArchiveTest, RefusesLengthsAndCountsTheRemainingBytesCannotHold) {
  const struct {
    const char* what;
    Bytes bytes;
    std::function<void(InputArchive&)> read;
  } cases[] = {
      {"string one byte longer than what remains",
       {0x04, 0, 0, 0, 'a', 'b', 'c'},
       [](InputArchive& a) {
         std::string s;
         a.readString(s);
       }},
      {"string of length 0xFFFFFFFF",
       {0xFF, 0xFF, 0xFF, 0xFF, 'a'},
       [](InputArchive& a) {
         std::string s;
         a.readString(s);
       }},
      {"three 9-byte elements in 26 bytes", withZeros({0x03, 0, 0, 0}, 26),
       [](InputArchive& a) { a.readCount(9); }},
      {"count 0xFFFFFFFF",
       {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
       [](InputArchive& a) { a.readCount(1); }},
      {"count 0xFFFFFFFF of 17-byte elements",
       {0xFF, 0xFF, 0xFF, 0xFF},
       [](InputArchive& a) { a.readCount(17); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InputArchive archive = archiveOver(c.bytes);
    expectDeserializationError([&] { c.read(archive); });
  }
}

TEST(InputArchiveTest, AcceptsACountThatFitsExactly) {
  const Bytes bytes = withZeros({0x03, 0, 0, 0}, 27);
  InputArchive archive = archiveOver(bytes);
  EXPECT_EQ(archive.readCount(9), 3u);
  EXPECT_EQ(archive.remaining(), 27u);
}

TEST(InputArchiveTest, ReleasesTheFileBufferItOwns) {
  zib_test::CountingAllocator counting;
  zib_test::ScopedAllocator scope(counting);
  {
    auto buffer = std::make_unique<TextureCache::ByteBuffer>();
    ASSERT_TRUE(buffer->resize(4));
    const std::uint8_t bytes[] = {0x2C, 0x01, 0, 0};
    std::copy(std::begin(bytes), std::end(bytes), buffer->data());
    InputArchive archive(std::move(buffer));
    EXPECT_EQ(archive.size(), 4u);
    EXPECT_EQ(archive.readU32(), 300u);
  }
  EXPECT_EQ(counting.allocations(), 1u);
  EXPECT_EQ(counting.liveBlocks(), 0u);
}

}  // namespace
