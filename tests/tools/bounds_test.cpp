// What the tool allocates and writes follows its input: claims a cache cannot back are
// refused before memory is taken for them, and an output is replaced whole or not at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>
#include <zlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/cache_builder.h"
#include "support/temp_dir.h"
#include "tools/png_fixtures.h"
#include "tools/tool_fixtures.h"
#include "tools/tool_process.h"
#include "zib/images/png_io.h"

namespace zib_test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// Far below any of the claims below; the program itself needs a few megabytes.
constexpr std::uint64_t kPeakBound = 64ull << 20;
// A run that is not bounded fails under this instead of taking the machine's memory; a
// bounded one with a few threads reserves a few hundred megabytes for their stacks and heaps.
constexpr std::uint64_t kAddressSpaceCap = 2ull << 30;

// One level of 16384 x 16383 RGBA32F, 256 KiB short of 4 GiB: within --max-pixels and what
// a cache level can hold.
constexpr std::uint64_t kBombLevelBytes = 16384ull * 16383 * 16;

Bytes ktx2Bomb(std::uint32_t scheme, const Bytes& stream) {
  Ktx2Layout layout;
  layout.vkFormat = 109;  // R32G32B32A32_SFLOAT
  layout.width = 16384;
  layout.height = 16383;
  layout.scheme = scheme;
  layout.decodedLengths = {kBombLevelBytes};
  return ktx2File(layout, {stream});
}

Bytes zlibStream(const Bytes& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  Bytes out(size);
  compress(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()));
  out.resize(size);
  return out;
}

// A Zstandard frame laid out by hand: its header, with or without the content size, then one
// block repeating a zero byte 128 KiB times.
Bytes zstdFrame(std::optional<std::uint64_t> contentSize) {
  Bytes frame = {0x28, 0xB5, 0x2F, 0xFD};
  if (contentSize) {
    frame.push_back(0xE0);  // a single segment, an eight-byte content size
    for (int i = 0; i < 8; ++i) frame.push_back(static_cast<std::uint8_t>(*contentSize >> 8 * i));
  } else {
    frame.push_back(0x00);    // no content size, a window descriptor
    frame.push_back(7 << 3);  // a window of 2^(10 + 7) bytes
  }
  const std::uint32_t block = 1 | 1 << 1 | (128u << 10) << 3;  // the last block, RLE, 128 KiB
  for (int i = 0; i < 3; ++i) frame.push_back(static_cast<std::uint8_t>(block >> 8 * i));
  frame.push_back(0);
  return frame;
}

class ToolBoundsTest : public TempDirTest {
 protected:
  // The peak memory of a run of zib whose outcome the caller already checked in process.
  void expectBoundedPeak(const std::vector<std::string>& args) {
    if (!ToolProcess::supported()) return;
    const ToolProcess::Outcome outcome = ToolProcess::run(args);
    EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
    EXPECT_LT(outcome.peakResidentBytes, kPeakBound);
  }

  // A hundred PNGs in the folder "tree", named with 150 letters n and their number; gives a
  // name's long part.
  std::string writeLongNamedTree() {
    const std::string longName(150, 'n');
    fs::create_directory(dir() / "tree");
    for (int i = 0; i < 100; ++i) {
      writeFileBytes(dir() / "tree" / (longName + std::to_string(i) + ".png"),
                     pngFile(2, 2, 8, 6, seededBytes(16, static_cast<std::uint32_t>(i))));
    }
    return longName;
  }

  // Packs the inputs `list` names, written as the file "list", within the address-space
  // cap and the peak bound where a process can be measured, then in process; the cache must
  // hold `textures`.
  void expectListPacksWithinBounds(const std::string& list, std::uint32_t textures) {
    writeFileBytes(dir() / "list", Bytes(list.begin(), list.end()));
    // Built by appending: GCC 12 warns falsely about a literal + a temporary string.
    std::string listOperand = "@";
    listOperand += file("list");
    const auto pack = [&](const std::string& base) {
      return std::vector<std::string>{"pack", file(base), listOperand, "--threads", "2"};
    };
    if (ToolProcess::supported()) {
      const ToolProcess::Outcome outcome =
          ToolProcess::run(pack("p"), std::nullopt, kAddressSpaceCap);
      ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
      if (ToolProcess::measuresPeakMemory()) {
        EXPECT_LT(outcome.peakResidentBytes, kPeakBound);
      }
    }
    const ZibRun run = runZib(pack("c"));
    ASSERT_EQ(run.status, 0) << run.err;
    zib_api::Reader reader(path("c").c_str());
    EXPECT_EQ(reader.textureCount(), textures);
  }
};

TEST_F(ToolBoundsTest, GetBelievesALevelSizeOnlyOnceTheDataFilesHoldIt) {
  CacheBuilder cache(path("c"), 2);
  cache.addTexture("raw", 4, 4, {Bytes(64, 1)}).mipLevels[0].decodedSize = 0xFFFFFFF0u;
  // 64 zero bytes make a stream of about ten, which no zlib stream can inflate to 4 GB.
  cache.addTexture("zip", 4, 4, {Bytes(64, 0)}, TextureCache::Encoded).mipLevels[0].decodedSize =
      0xFFFF0000u;
  // Plausible for its stored length, but the stream says otherwise.
  cache.addTexture("short", 4, 4, {Bytes(64, 0)}, TextureCache::Encoded).mipLevels[0].decodedSize =
      8000;
  cache.addTexture("elsewhere", 4, 4, {Bytes(64, 2)}, TextureCache::Raw, 1)
      .mipLevels[0]
      .decodedSize = 0xFFFFFFF0u;
  ASSERT_TRUE(cache.write());
  fs::remove(file("c.1.data.zib"));

  const struct {
    const char* texture;
    const char* reason;
  } cases[] = {
      {"raw", "bytes 0..4294967280 lie past the end of"},
      {"zip", "cannot inflate to 4294901760"},
      {"short", "inflates to 64 bytes, the decoded size is 8000"},
      {"elsewhere", "data file 1 is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texture);
    const std::vector<std::string> args = {"get", file("c"), c.texture,  "4",
                                           "4",   "-o",      file("out")};
    const ZibRun run = runZib(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(linesOf(run.err), ElementsAre(HasSubstr("level 0 cannot be read")));
    EXPECT_THAT(run.err, HasSubstr(c.reason));
    expectBoundedPeak(args);
  }
  EXPECT_FALSE(fs::exists(file("out")));
}

TEST_F(ToolBoundsTest, VerifyReadsEachDistinctStoredBlobOnce) {
  // Thousands of entries over one stream of 4 MiB: checked one by one, each would be
  // inflated again.
  CacheBuilder cache(path("c"));
  const TextureCache::TextureEntry shared =
      cache.addTexture("t0000", 1024, 1024, {Bytes(4u << 20, 0)}, TextureCache::Encoded);
  for (int i = 1; i < 3000; ++i) {
    std::string name = std::string("t").append(std::to_string(10000 + i).substr(1));
    TextureCache::findOrInsert(cache.index().textures, name) = shared;
  }
  // Two more share a stream that is cut short: each is reported, from one check.
  TextureCache::TextureEntry cut =
      cache.addTexture("cut-a", 4, 4, {Bytes(64, 3)}, TextureCache::Encoded);
  cut.mipLevels[0].storedSize -= 4;
  cache.index().textures.at("cut-a") = cut;
  TextureCache::findOrInsert(cache.index().textures, "cut-b") = cut;
  ASSERT_TRUE(cache.write());

  const ZibRun run = runZib({"verify", file("c")});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(linesOf(run.out),
              ElementsAre(HasSubstr("texture 'cut-a' level 0: the zlib stream is damaged"),
                          HasSubstr("texture 'cut-b' level 0: the zlib stream is damaged"),
                          HasSubstr("2 problems (3002 textures, 3002 stored levels")));
  EXPECT_THAT(run.out, HasSubstr("; 2 distinct stored blobs, each checked once)"));

  const ZibRun json = runZib({"verify", file("c"), "--json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_THAT(json.out, HasSubstr("\"clean\": false"));
  EXPECT_THAT(json.out, HasSubstr("\"subject\": \"texture 'cut-b' level 0\",\n      \"problem\": "
                                  "\"the zlib stream is damaged or cut short\""));
  EXPECT_THAT(json.out, HasSubstr("\"distinctBlobsChecked\": 2"));
}

TEST_F(ToolBoundsTest, PackRefusesAKtx2LevelItsStreamCannotHoldBeforeTakingMemoryForIt) {
  const Bytes zlib = zlibStream(Bytes(64, 0));
  const Bytes declared = zstdFrame(kBombLevelBytes);
  const Bytes unknown = zstdFrame(std::nullopt);
  const std::string claim = std::to_string(kBombLevelBytes);
  const struct {
    const char* label;
    Bytes file;
    std::string reason;
  } cases[] = {
      {"zlib", ktx2Bomb(3, zlib),
       "a zlib stream of " + std::to_string(zlib.size()) + " bytes, which cannot inflate to " +
           claim},
      {"zstd, its size declared", ktx2Bomb(2, declared),
       "a Zstandard frame of " + std::to_string(declared.size()) +
           " bytes, which cannot decompress to " + claim},
      {"zstd, its size unknown", ktx2Bomb(2, unknown),
       "a Zstandard frame of " + std::to_string(unknown.size()) +
           " bytes, which cannot decompress to " + claim},
  };
  // Every bomb more than once, in threads of their own, beside an image that packs.
  std::vector<std::string> args = {"pack",         file("c"), "--threads",   "4",
                                   "--data-files", "auto",    "--keep-going"};
  for (int copy = 0; copy < 3; ++copy) {
    for (const auto& c : cases) {
      const std::string input = file(std::string(c.label) + " " + std::to_string(copy) + ".ktx2");
      writeFileBytes(input, c.file);
      args.push_back(input);
    }
  }
  writeFileBytes(file("good.png"), pngFile(4, 4, 8, 6, seededBytes(64, 1)));
  args.push_back(file("good.png"));

  if (ToolProcess::supported()) {
    const ToolProcess::Outcome outcome = ToolProcess::run(args, std::nullopt, kAddressSpaceCap);
    ASSERT_EQ(outcome.exitCode, 1) << outcome.err;
    if (ToolProcess::measuresPeakMemory()) {
      EXPECT_LT(outcome.peakResidentBytes, kPeakBound);
    }
    for (const auto& c : cases) EXPECT_THAT(outcome.err, HasSubstr(c.reason));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ZibRun run = runZib({"pack", file("one"), file(std::string(c.label) + " 0.ktx2")});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(linesOf(run.err),
                ElementsAre(HasSubstr("malformed KTX2: mip level 0 is " + c.reason)));
  }
  EXPECT_FALSE(fs::exists(dir() / "one.hdr.zib"));
}

TEST_F(ToolBoundsTest, DiffComparesEachDistinctPairOfStoredLevelsOnce) {
  // Two thousand entries of each cache over one stream of 4 MiB: compared one by one, each
  // would be read and inflated again on both sides.
  constexpr int kTextures = 2000;
  const auto build = [&](const std::string& base, std::uint8_t fill) {
    CacheBuilder cache(path(base));
    const TextureCache::TextureEntry shared =
        cache.addTexture("t0000", 1024, 1024, {Bytes(4u << 20, fill)}, TextureCache::Encoded);
    for (int i = 1; i < kTextures; ++i) {
      std::string name = std::string("t").append(std::to_string(10000 + i).substr(1));
      TextureCache::findOrInsert(cache.index().textures, name) = shared;
    }
    return cache.write();
  };
  ASSERT_TRUE(build("a", 0));
  ASSERT_TRUE(build("b", 1));

  const ZibRun run = runZib({"diff", file("a"), file("b")});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> lines = linesOf(run.out);
  ASSERT_THAT(lines, SizeIs(kTextures + 1));
  EXPECT_EQ(lines[0], "texture 't0000' level 0: 4194304 of 4194304 bytes differ, the first at 0");
  EXPECT_EQ(lines[kTextures - 1],
            "texture 't1999' level 0: 4194304 of 4194304 bytes differ, the first at 0");
  EXPECT_THAT(lines.back(), ::testing::EndsWith(": 2000 differences: 2000 textures in both"));

  if (!ToolProcess::supported()) return;
  const ToolProcess::Outcome outcome =
      ToolProcess::run({"diff", file("a"), file("b"), "--quiet"}, std::nullopt, kAddressSpaceCap);
  EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
  if (ToolProcess::measuresPeakMemory()) {
    EXPECT_LT(outcome.peakResidentBytes, kPeakBound);
  }
  // Each header read by the tool and by its Reader, each stream a few times, and a megabyte
  // for whatever else a run reads; one by one it would be 8000 reads of a stream.
  std::uint64_t bound = 1u << 20;
  for (const char* name : {"a.hdr.zib", "b.hdr.zib"}) bound += 4 * fs::file_size(dir() / name);
  for (const char* name : {"a.0.data.zib", "b.0.data.zib"}) {
    bound += 8 * fs::file_size(dir() / name);
  }
  ASSERT_TRUE(outcome.bytesRead);
  EXPECT_LT(*outcome.bytesRead, bound);
}

TEST_F(ToolBoundsTest, AListNamingOneFolderAgainAndAgainExpandsItOnce) {
  // A hundred files of long names, and a list naming their folder 50,000 times, spelt three
  // ways, and one of them once more: expanded line by line it would hold five million paths.
  const std::string longName = writeLongNamedTree();
  const std::string spellings[] = {file("tree"), file("tree") + "/", file("tree") + "/./",
                                   file("tree/" + longName + "7.png")};
  std::string list;
  for (int i = 0; i < 50000; ++i) list += spellings[i % 4] + "\n";
  expectListPacksWithinBounds(list, 100);
}

TEST_F(ToolBoundsTest, AListRepeatingPatternsAndExcludesHoldsOnlyTheDistinctInputs) {
  // A hundred files of long names; a list of 6,000 lines repeating two patterns and an
  // exclude that drops one file each time, so that the patterns are taken again and again:
  // kept line by line it would hold 400,000 paths.
  writeLongNamedTree();
  const std::string lines[] = {file("tree/*.png"), file("tree/n*7.png"), "-*99.png"};
  std::string list;
  for (int i = 0; i < 6000; ++i) list.append(lines[i % 3]).append("\n");
  // The last line leaves the file ending in 99 out.
  expectListPacksWithinBounds(list, 99);
}

class OutputFileTest : public ToolBoundsTest {
 protected:
  void SetUp() override {
    ToolBoundsTest::SetUp();
    CacheBuilder cache(path("c"));
    cache.addTexture("t", 32, 32, {level});
    ASSERT_TRUE(cache.write());
  }
  std::vector<std::string> get(const std::string& output) const {
    return {"get", file("c"), "t", "32", "32", "-o", output};
  }

  const Bytes level = seededBytes(32 * 32 * 4, 9);
  const Bytes old = Bytes(10, 'x');
};

TEST_F(OutputFileTest, ReplacesATargetWholeKeepingItsPermissionsAndLinks) {
  writeFileBytes(dir() / "old", old);
  ZibRun run = runZib(get(file("old")));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFileBytes(dir() / "old"), level);
  // No temporary is left beside it.
  EXPECT_THAT(fileNames(), ElementsAre("c.0.data.zib", "c.hdr.zib", "old"));

  run = runZib(get(dir().string()));
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("is a directory"));

#if !defined(_WIN32)  // permission bits and symbolic links as POSIX has them
  writeFileBytes(dir() / "old", old);
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(dir() / "old", mode);
  fs::create_symlink("old", dir() / "link");
  run = runZib(get(file("link")));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(dir() / "link"));
  EXPECT_EQ(readFileBytes(dir() / "old"), level);
  EXPECT_EQ(fs::status(dir() / "old").permissions() & fs::perms::all, mode);
  EXPECT_THAT(fileNames(), ElementsAre("c.0.data.zib", "c.hdr.zib", "link", "old"));
#endif
}

TEST_F(OutputFileTest, AWriteCutShortLeavesTheTargetAsItWas) {
  if (!ToolProcess::supported()) GTEST_SKIP() << "needs a child process with a file-size limit";
  writeFileBytes(dir() / "old", old);
  for (const char* target : {"old", "new"}) {
    SCOPED_TRACE(target);
    const ToolProcess::Outcome outcome = ToolProcess::run(get(file(target)), 1000);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_THAT(linesOf(outcome.err), ElementsAre(HasSubstr("cannot be written")));
  }
  EXPECT_EQ(readFileBytes(dir() / "old"), old);
  EXPECT_THAT(fileNames(), ElementsAre("c.0.data.zib", "c.hdr.zib", "old"));
}

TEST_F(OutputFileTest, APipeIsWrittenInPlaceAndNeverRemoved) {
  if (!ToolProcess::supported()) GTEST_SKIP() << "needs a child process and a named pipe";
  // A level larger than a pipe holds, so the writer is still writing when the reader leaves.
  CacheBuilder cache(path("big"));
  cache.addTexture("t", 256, 256, {Bytes(256 * 256 * 4, 5)});
  ASSERT_TRUE(cache.write());
  const fs::path pipe = dir() / "pipe";
  ASSERT_TRUE(makeNamedPipe(pipe));
  for (const std::size_t taken : {std::size_t{100}, std::size_t{256 * 256 * 4}}) {
    SCOPED_TRACE(taken);
    std::thread reader([&] { EXPECT_EQ(readFromPipe(pipe, taken), taken); });
    const ToolProcess::Outcome outcome =
        ToolProcess::run({"get", file("big"), "t", "256", "256", "-o", pipe.string()});
    reader.join();
    if (taken < 256 * 256 * 4) {
      EXPECT_EQ(outcome.exitCode, 2);
      EXPECT_THAT(linesOf(outcome.err), ElementsAre(HasSubstr("pipe: cannot be written")));
    } else {
      EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    }
    EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
  }
}

TEST_F(ToolBoundsTest, AMissingFolderIsOneLineOfTheToolsOwn) {
  if (!ToolProcess::supported()) GTEST_SKIP() << "needs a child process to see all it prints";
  // The library would print its own open failure first; the tool knows better before.
  const std::string image = file("in.png");
  zib_tool::PixelImage pixels{1, 1, {1, 2, 3, 4}};
  Bytes png;
  std::string problem;
  ASSERT_TRUE(zib_tool::encodePng(pixels, zib_tool::PngLayout::Rgba, png, problem));
  writeFileBytes(image, png);
  const ToolProcess::Outcome outcome = ToolProcess::run({"pack", file("missing") + "/c", image});
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_EQ(outcome.err, "zib: " + file("missing") + ": no such folder for the cache " +
                             file("missing") + "/c\n");
}

}  // namespace
}  // namespace zib_test
