/*
 * Checks which mip level a ReaderEngine hands out for a requested size, and which requests it
 * refuses. The tests describe textures through a CacheBuilder, write the cache into a temporary
 * directory and only then open an engine on the same base path. Requests go through one fixture
 * helper that supplies a buffer of exact size, so a result is judged by the returned flag and,
 * where it matters, by the bytes. The later tests change the data file behind an open engine; they
 * first evict the pooled streams, so that the next read has to open the file again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "reader/reader_engine.h"
#include "storage/codec.h"
#include "storage/file_pool.h"
#include "support/allocators.h"
#include "support/cache_builder.h"
#include "support/file_pool_peer.h"
#include "support/reader_cache.h"
#include "support/temp_dir.h"

namespace {

using TextureCache::ReaderEngine;
using zib_test::CacheBuilder;
using zib_test::halvingChain;
using zib_test::patternBytes;
using Bytes = std::vector<std::uint8_t>;

// Filler for buffers before a fetch. The cast is spelled out because 0xCD is above 127 and char
// may be signed.
constexpr char kUntouched = static_cast<char>(0xCD);

class MipRetrievalTest : public zib_test::TempDirTest {
 protected:
  // Builder and engine must be given the same base path, since the engine finds the cache through
  // it.
  std::wstring base() const { return path("cache"); }

  // Fetches into a buffer of `size` bytes, each 0xCD beforehand.
  static bool fetch(const ReaderEngine& engine, const std::string& name, std::uint32_t width,
                    std::uint32_t height, std::uint32_t size, Bytes* out = nullptr) {
    // The allocation is exactly as large as the size passed on, with no slack that could hide a
    // write past the end.
    std::vector<char> buffer(size, kUntouched);
    const bool delivered = engine.getMipMap(name.c_str(), width, height, buffer.data(), size);
    // Copies on refusal too, so the caller gets `size` bytes whatever the outcome.
    if (out != nullptr) out->assign(buffer.begin(), buffer.end());
    return delivered;
  }
};

// The larger texture dimension is divided by the larger requested one, in integers, and the level
// is how often two divides that quotient: 256/64 = 4 gives level 2, 240/40 = 6 gives level 1, and
// an odd quotient gives level 0. A quotient of zero, a request of 0x0 or a level beyond the chain
// is refused, and the buffer must match the level's size exactly.
TEST_F(MipRetrievalTest, ChoosesTheLevelFromTheQuotientOfTheLargerDimensions) {
  CacheBuilder cache(base(), 1, 0);
  const auto square = halvingChain(256, 256, 100);  // 9 levels, 65536 ... 1 bytes
  // The table below indexes up to level 8, so a shorter chain has to stop the test here.
  ASSERT_EQ(square.size(), 9u);
  cache.addRawTexture("square", 256, 256, square);
  // Level 1 is 128x32, hence the 4096 bytes the "wide" cases ask for, whichever of the two
  // requested dimensions is the larger.
  const auto wide = halvingChain(256, 64, 200);
  cache.addRawTexture("wide", 256, 64, wide);
  // 240, 120, 60, 30: quotients that are not powers of two.
  const std::vector<Bytes> odd = {patternBytes(240 * 240, 1), patternBytes(120 * 120, 2),
                                  patternBytes(60 * 60, 3), patternBytes(30 * 30, 4)};
  cache.addRawTexture("odd", 240, 240, odd);
  // Stops at 64x64. A request for 32x32 has quotient 8 and so wants level 3, which this texture
  // lacks.
  const std::vector<Bytes> three(square.begin(), square.begin() + 3);
  cache.addRawTexture("three", 256, 256, three);
  // Its single level would fit a one-byte buffer, so the refusal can only come from the zero
  // dimensions.
  cache.addRawTexture("empty", 0, 0, {patternBytes(1, 5)});
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  ReaderEngine engine(base());

  // 256/48 is 5 in integers, so 48x48 selects level 0 and needs 65536 bytes; a buffer of 48*48 =
  // 2304 is refused. `levels` may be null where `level` is -1, as it is then not read.
  const struct {
    const char* name;
    std::uint32_t width, height, bufferSize;
    int level;  // -1: refused
    const std::vector<Bytes>* levels;
  } cases[] = {
      {"square", 64, 64, 4096, 2, &square},
      {"square", 64, 64, 4095, -1, &square},
      {"square", 64, 64, 4097, -1, &square},
      {"square", 256, 256, 65536, 0, &square},
      {"square", 128, 128, 16384, 1, &square},
      {"square", 1, 1, 1, 8, &square},
      {"square", 512, 512, 65536, -1, &square},
      {"square", 0, 0, 65536, -1, &square},
      {"square", 0, 0, 1, -1, &square},
      {"square", 48, 48, 65536, 0, &square},
      {"square", 48, 48, 2304, -1, &square},
      {"square", 64, 1, 4096, 2, &square},
      {"square", 0, 64, 4096, 2, &square},
      {"wide", 128, 128, 4096, 1, &wide},
      {"wide", 128, 1, 4096, 1, &wide},
      {"wide", 1, 128, 4096, 1, &wide},
      {"odd", 80, 80, 57600, 0, &odd},  // quotient 3
      {"odd", 48, 48, 57600, 0, &odd},  // quotient 5
      {"odd", 40, 40, 14400, 1, &odd},  // quotient 6
      {"odd", 20, 20, 3600, 2, &odd},   // quotient 12
      {"odd", 30, 30, 900, 3, &odd},    // quotient 8
      {"three", 32, 32, 1024, -1, &three},
      {"three", 64, 64, 4096, 2, &three},
      {"empty", 1, 1, 1, -1, nullptr},
      {"empty", 0, 0, 1, -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + " into " + std::to_string(c.bufferSize));
    Bytes got;
    const bool delivered = fetch(engine, c.name, c.width, c.height, c.bufferSize, &got);
    // Must be an ASSERT: after an unexpected delivery, the code below would index the levels with
    // -1.
    ASSERT_EQ(delivered, c.level >= 0);
    if (delivered) {
      EXPECT_EQ(got, (*c.levels)[static_cast<std::size_t>(c.level)]);
    }
  }
}

// Names have to match exactly: a change of case, a missing letter, a trailing space or an empty
// name finds nothing. Textures whose storage is neither raw nor encoded are refused even though
// their level is present.
TEST_F(MipRetrievalTest, RefusesWhatNamesNoDeliverableLevel) {
  CacheBuilder cache(base(), 1, 0);
  cache.addRawTexture("Name", 2, 2, {patternBytes(4, 1)});
  for (const std::uint32_t storage :
       {std::uint32_t{TextureCache::MorvaSource}, std::uint32_t{TextureCache::Unset}, 1u, 7u}) {
    // The storage number becomes part of the name, and the list further down spells these names
    // out. If an enum value changes, that list must follow, because an unknown name is refused as
    // well and the test would pass without reaching the storage kind.
    const std::string name = zib_test::numbered("storage", storage);
    cache.addRawTexture(name, 2, 2, {patternBytes(4, 2)});
    // Replaces only the kind that addRawTexture set; dimensions and bytes stay valid, which leaves
    // the kind as the sole reason to refuse.
    cache.texture(name).storage = storage;
  }
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  ReaderEngine engine(base());
  // Control case: the cache loads and this request works, so the refusals below are not caused by
  // an unreadable cache.
  EXPECT_TRUE(fetch(engine, "Name", 2, 2, 4));
  char buffer[4];
  EXPECT_FALSE(engine.getMipMap("Name", 2, 2, nullptr, 4));
  for (const char* name :
       {"name", "Nam", "Name ", "", "storage3", "storage255", "storage1", "storage7"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(engine.getMipMap(name, 2, 2, buffer, 4));
  }
}

// Every level here is declared as 1000 decoded bytes. A buffer of another size is refused, and so
// is stored data that does not yield exactly 1000 bytes or that names an unknown codec.
TEST_F(MipRetrievalTest, DecodesEncodedLevelsByTheirCodec) {
  const Bytes data = patternBytes(1000, 7);
  const Bytes compressible(1000, 0x5A);
  const Bytes stream = zib_test::zlibCompress(data);
  // A zlib stream ends in a checksum, so losing the last byte leaves the compressed data whole and
  // only the ending incomplete.
  const Bytes cutStream(stream.begin(), stream.end() - 1);
  Bytes damaged = stream;
  // XOR with 0xFF flips all bits of the byte, so the stream is sure to differ whatever the byte
  // was.
  damaged[damaged.size() / 2] ^= 0xFF;
  // Valid streams that inflate to 999 bytes here and to 1001 below: both are intact, and only
  // their length contradicts the declared 1000.
  const Bytes shortStream = zib_test::zlibCompress(Bytes(data.begin(), data.end() - 1));
  Bytes longer = data;
  longer.push_back(1);
  const Bytes longStream = zib_test::zlibCompress(longer);
  const Bytes shortStored(data.begin(), data.end() - 2);

  // The mvpak rows expect the stored bytes back unchanged, so 998 or 1001 stored bytes cannot fill
  // a 1000-byte level. `expected` points at the locals above, which must outlive the table.
  const struct {
    const char* what;
    std::uint32_t codecId;
    Bytes stored;
    std::uint32_t bufferSize;
    const Bytes* expected;  // null: refused
  } cases[] = {
      {"zip", TextureCache::kZipCodecId, stream, 1000, &data},
      {"zip, compressible", TextureCache::kZipCodecId, zib_test::zlibCompress(compressible), 1000,
       &compressible},
      {"zip into a buffer one short", TextureCache::kZipCodecId, stream, 999, nullptr},
      {"zip into a buffer one long", TextureCache::kZipCodecId, stream, 1001, nullptr},
      {"zip stream cut short", TextureCache::kZipCodecId, cutStream, 1000, nullptr},
      {"zip stream damaged", TextureCache::kZipCodecId, damaged, 1000, nullptr},
      {"zip stream inflating short", TextureCache::kZipCodecId, shortStream, 1000, nullptr},
      {"zip stream needing more room", TextureCache::kZipCodecId, longStream, 1000, nullptr},
      {"mvpak", TextureCache::kMvpakCodecId, data, 1000, &data},
      {"mvpak stored short", TextureCache::kMvpakCodecId, shortStored, 1000, nullptr},
      {"mvpak stored long", TextureCache::kMvpakCodecId, longer, 1000, nullptr},
      {"codec 0", 0, data, 1000, nullptr},
      {"codec 3", 3, data, 1000, nullptr},
      {"codec 7", 7, data, 1000, nullptr},
  };
  CacheBuilder cache(base(), 1, 0);
  for (const auto& c : cases) {
    // `what` doubles as the texture name and must stay unique; a repeated one would add its level
    // to an existing entry as level 1, which a 1x1 request never selects.
    TextureCache::TextureEntry& entry = cache.texture(c.what);
    entry.storage = TextureCache::Encoded;
    // With 1x1 for both texture and request the quotient is 1, so level 0 is chosen. The 1000
    // bytes need not agree with these dimensions.
    entry.width = entry.height = 1;
    // The declared size is 1000 even for streams that inflate to something else, so those pass the
    // buffer size check and fail only in decoding.
    entry.mipLevels.push_back(cache.addEncoded(0, c.codecId, c.stored, 1000));
  }
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  ReaderEngine engine(base());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes got;
    ASSERT_EQ(fetch(engine, c.what, 1, 1, c.bufferSize, &got), c.expected != nullptr);
    if (c.expected != nullptr) {
      EXPECT_EQ(got, *c.expected);
    }
  }
}

// Counts are cumulative over the test, so each expectation covers all fetches before it.
TEST_F(MipRetrievalTest, RawLevelsAllocateNothingAndEncodedLevelsOnlyTheirStoredBytes) {
  CacheBuilder cache(base(), 1, 0);
  cache.addRawTexture("raw", 16, 16, halvingChain(16, 16, 1));
  cache.addZipTexture("zip", 16, 16, halvingChain(16, 16, 2));
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  ReaderEngine engine(base());
  zib_test::CountingAllocator counting;
  // Installed after the engine is built, which keeps allocations made while opening out of the
  // count. The buffer in fetch is not counted either, or the raw case could not expect zero.
  zib_test::ScopedAllocator scope(counting);
  ASSERT_TRUE(fetch(engine, "raw", 16, 16, 256));
  EXPECT_EQ(counting.allocations(), 0u);
  // Decoded straight from a view, or from one block of stored bytes, returned.
  const std::size_t storedBlocks = TextureCache::FilePoolTestPeer::viewsMade() ? 0u : 1u;
  // 16/8 = 2 selects level 1, which is 8*8 = 64 bytes once decoded.
  ASSERT_TRUE(fetch(engine, "zip", 8, 8, 64));
  EXPECT_EQ(counting.allocations(), storedBlocks);
  EXPECT_EQ(counting.liveBlocks(), 0u);
  // A wrong size is refused before anything is allocated.
  EXPECT_FALSE(fetch(engine, "zip", 8, 8, 65));
  EXPECT_EQ(counting.allocations(), storedBlocks);
}

// A stored range must be checked against the file's length before memory is taken for it, or a
// damaged index could demand a 4 GiB block.
TEST_F(MipRetrievalTest, StoredSizesBeyondTheDataFileAllocateNothing) {
  const Bytes stream = zib_test::zlibCompress(patternBytes(64, 3));
  CacheBuilder cache(base(), 3, 0);
  // Pad the file so that a wrapped 32-bit end would land inside it.
  cache.addRaw(0, patternBytes(64, 9));
  // Added last, so its end is the end of the file and one more stored byte already reaches past
  // it.
  const TextureCache::BlobEntry valid = cache.addEncoded(0, 1, stream, 64);
  // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which lies inside the 64 bytes of padding; only a wider
  // sum shows that the range ends past 4 GiB.
  const struct {
    const char* name;
    std::uint32_t offset, storedSize;
  } cases[] = {
      {"4 GiB stored", 0, 0xFFFFFFFF},
      {"4 GiB stored at the last offset", 0xFFFFFFFF, 0xFFFFFFFF},
      {"end wraps past 2^32", 0xFFFFFFF0, 0x20},
      {"one byte past the end", valid.offset, valid.storedSize + 1},
  };
  for (const auto& c : cases) {
    TextureCache::TextureEntry& entry = cache.texture(c.name);
    entry.storage = TextureCache::Encoded;
    entry.width = entry.height = 8;
    // The decoded size of 64 matches the buffer of the 8x8 request, leaving the stored range as
    // the reason for refusal.
    entry.mipLevels.push_back({1, c.offset, c.storedSize, 64});
  }
  TextureCache::TextureEntry& validEntry = cache.texture("valid");
  validEntry.storage = TextureCache::Encoded;
  validEntry.width = validEntry.height = 8;
  validEntry.mipLevels = {valid};
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));

  ReaderEngine engine(base());
  zib_test::CountingAllocator counting;
  zib_test::ScopedAllocator scope(counting);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(fetch(engine, c.name, 8, 8, 64));
    EXPECT_EQ(counting.allocations(), 0u);
  }
  // Comes last because decoding may allocate, which would spoil the zero counts in the loop. It
  // also shows that the data file itself is readable.
  EXPECT_TRUE(fetch(engine, "valid", 8, 8, 64));
}

// The same bounds rule for raw levels: 60 + 40 = 100 ends exactly at the end and is delivered, 90
// + 20 = 110 is not. 0xFFFFFFFF + 1 would wrap to 0 in 32 bits and seem to fit.
TEST_F(MipRetrievalTest, LevelsTheDataFileDoesNotFullyHoldAreRefused) {
  CacheBuilder cache(base(), 1, 0);
  const TextureCache::BlobEntry whole = cache.addRaw(0, patternBytes(100, 1));
  const struct {
    const char* name;
    std::uint32_t offset, size;
    bool delivered;
  } cases[] = {
      {"ends at the end", 60, 40, true},
      {"straddles the end", 90, 20, false},
      {"past the end", 200, 10, false},
      {"at the last offset", 0xFFFFFFFF, 1, false},
  };
  for (const auto& c : cases) {
    TextureCache::TextureEntry& entry = cache.texture(c.name);
    entry.storage = TextureCache::Raw;
    entry.width = entry.height = 1;
    entry.mipLevels.push_back({0, c.offset, c.size, c.size});
  }
  // The ranges in the table are chosen for a data file of 100 bytes.
  ASSERT_EQ(whole.storedSize, 100u);
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  ReaderEngine engine(base());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer is as large as the level claims to be, so the size check passes and the range
    // decides.
    EXPECT_EQ(fetch(engine, c.name, 1, 1, c.size), c.delivered);
  }
}

// A reader opened before the cut refuses the whole file, which is no longer the one it
// opened; one opened after it fails only the levels the file lost.
TEST_F(MipRetrievalTest, DataFileTruncatedFailsItsLostLevels) {
  CacheBuilder cache(base(), 1, 0);
  cache.addRawTexture("raw", 16, 16, halvingChain(16, 16, 1));
  cache.addZipTexture("zip", 16, 16, halvingChain(16, 16, 2));
  cache.addZipTexture("zipLater", 16, 16, halvingChain(16, 16, 3));
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  ReaderEngine engine(base());
  // "zip" has measured the file's length before the cut, "zipLater" measures it after.
  ASSERT_TRUE(fetch(engine, "raw", 16, 16, 256));
  ASSERT_TRUE(fetch(engine, "zip", 16, 16, 256));
  // Nobody may shorten a file while a reader's stream holds it (Windows enforces it), so the
  // pool closes it first.
  const auto fillers = dir() / "fillers";
  std::filesystem::create_directories(fillers);
  zib_test::evictPooledStreams(fillers);
  // Keeps level 0 of "raw" (bytes 0..255) and cuts level 1 (256..319) short.
  std::filesystem::resize_file(cache.dataFilePath(0), 300);
  // These bytes survived the cut, yet the older engine refuses them because the file no longer
  // matches the one it opened.
  EXPECT_FALSE(fetch(engine, "raw", 16, 16, 256));
  EXPECT_FALSE(fetch(engine, "zip", 16, 16, 256));
  ReaderEngine afterTheCut(base());
  EXPECT_TRUE(fetch(afterTheCut, "raw", 16, 16, 256));
  // 16/8 = 2 selects level 1, bytes 256..319, of which the file now holds only those up to 299.
  EXPECT_FALSE(fetch(afterTheCut, "raw", 8, 8, 64));
  // The zip levels were added after the 341 bytes of the raw chain, so the cut at 300 removed them
  // entirely.
  EXPECT_FALSE(fetch(afterTheCut, "zip", 16, 16, 256));
  EXPECT_FALSE(fetch(afterTheCut, "zipLater", 16, 16, 256));
}

// Deleting a data file matters only when its stream must be opened again. A file put back
// under its name, even with the same bytes, or created anew by a writer, is another file:
// the engine never pairs its index with it, while one opened afterwards reads it.
TEST_F(MipRetrievalTest, ReadsFailOnceTheDataFileIsGoneOrReplaced) {
  CacheBuilder cache(base(), 1, 0);
  const auto rawLevels = halvingChain(4, 4, 1);
  const auto zipLevels = halvingChain(4, 4, 2);
  cache.addRawTexture("raw", 4, 4, rawLevels);
  cache.addZipTexture("zip", 4, 4, zipLevels);
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  const auto file = cache.dataFilePath(0);
  const Bytes contents = zib_test::readFileBytes(file);
  // Compares contents as well as success: level 0 of "raw", and level 1 of "zip" since 4/2 = 2. It
  // stops at the first failure, so a false result does not say that both textures failed.
  auto readsBoth = [&](const ReaderEngine& engine) {
    Bytes raw;
    Bytes zip;
    return fetch(engine, "raw", 4, 4, 16, &raw) && raw == rawLevels[0] &&
           fetch(engine, "zip", 2, 2, 4, &zip) && zip == zipLevels[1];
  };
  const auto fillers = dir() / "fillers";
  std::filesystem::create_directories(fillers);
  ReaderEngine engine(base());

#if defined(__linux__)
  // An open stream keeps reading the deleted file until the pool closes it.
  std::filesystem::remove(file);
  EXPECT_TRUE(readsBoth(engine));
  zib_test::writeFileBytes(file, contents);
  // The name now leads to a new file, but the engine still reads through the stream it already has
  // and does not notice.
  EXPECT_TRUE(readsBoth(engine));
#endif

  // With the stream closed, the next fetch has to open the file by name, which is where a missing
  // or different file shows.
  zib_test::evictPooledStreams(fillers);
  std::filesystem::remove(file);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // Fetched one by one rather than through readsBoth, which would skip "zip" once "raw" fails. The
  // capture around them checks that a failed read prints nothing.
  EXPECT_FALSE(fetch(engine, "raw", 4, 4, 16));
  EXPECT_FALSE(fetch(engine, "zip", 2, 2, 4));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  zib_test::writeFileBytes(file, contents);
  EXPECT_FALSE(readsBoth(engine));
  // The refusal is for being another file, not for being unreadable: a new engine reads the same
  // path in the next line.
  EXPECT_TRUE(engine.dataFile(0)->replaced());
  EXPECT_TRUE(readsBoth(ReaderEngine(base())));

  // Opened on the file that was put back, so that is the one it will compare with after the next
  // replacement.
  ReaderEngine before(base());
  zib_test::evictPooledStreams(fillers);
  {
    // A writer creates the file anew, after the old one went, and holds it against every
    // other opener.
    std::filesystem::remove(file);
    // Its scope matters: fetches inside the block meet a file held by a writer, and those after it
    // a released one.
    TextureCache::PooledFile holder(file.wstring(), false);
    ASSERT_TRUE(holder.isOpen());
    EXPECT_FALSE(fetch(before, "raw", 4, 4, 16));
    std::uint32_t offset = 0;
    // Writes the identical bytes, so the refusal after the block cannot come from different
    // contents.
    ASSERT_TRUE(
        holder.append(contents.data(), static_cast<std::uint32_t>(contents.size()), offset));
  }
  EXPECT_FALSE(readsBoth(before));
  EXPECT_TRUE(readsBoth(ReaderEngine(base())));
}

// A program that ignores the cache's lock rewrites the data file in place while the engine
// holds no stream of it: same length, and the modification time set back. The reopen still
// finds another file (the change time moved; on Windows too), and never serves its bytes.
TEST_F(MipRetrievalTest, ADataFileRewrittenInPlaceWithItsTimeSetBackIsNeverReadAgain) {
  CacheBuilder cache(base(), 1, 0);
  const auto rawLevels = halvingChain(4, 4, 1);
  cache.addRawTexture("raw", 4, 4, rawLevels);
  EXPECT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  const auto file = cache.dataFilePath(0);
  // On a whole second, which every way of setting a file's time can set back exactly.
  const auto written = std::chrono::floor<std::chrono::seconds>(
      std::filesystem::last_write_time(file) - std::chrono::seconds(10));
  // Must happen before the engine opens the cache, so that the time restored later equals the one
  // the engine saw.
  std::filesystem::last_write_time(file, written);
  ReaderEngine engine(base());
  Bytes level;
  ASSERT_TRUE(fetch(engine, "raw", 4, 4, 16, &level));
  EXPECT_EQ(level, rawLevels[0]);

  const auto fillers = dir() / "fillers";
  std::filesystem::create_directories(fillers);
  // Without this the engine could go on reading through its open stream and would never compare
  // the file again.
  zib_test::evictPooledStreams(fillers);
  // File times tick coarsely: the rewrite must come at a later tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    // Opening with in and out together neither truncates nor recreates the file, so its length
    // stays the same. The block closes the stream before the time is set back; a later flush would
    // move the time again.
    std::fstream inPlace(file, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(inPlace.is_open());
    inPlace.write("\x7F\x7F", 2);
  }
  std::filesystem::last_write_time(file, written);
  EXPECT_FALSE(fetch(engine, "raw", 4, 4, 16));
  EXPECT_TRUE(engine.dataFile(0)->replaced());
  // An engine opened after the rewrite takes the file as it now is and returns the new bytes, so
  // the refusal above concerns only the engine that knew the earlier state.
  ASSERT_TRUE(fetch(ReaderEngine(base()), "raw", 4, 4, 16, &level));
  EXPECT_EQ(level[0], 0x7F);
}

}  // namespace
