#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "format/header.h"
#include "support/cache_builder.h"
#include "support/temp_dir.h"
#include "tools/tool_fixtures.h"
#include "zib/images/png_io.h"
#include "zib/text/text_escape.h"

namespace zib_test {
namespace {

using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::Not;

class InfoVerifyTest : public TempDirTest {
 protected:
  // What the library's own writer makes: a package with two instances, an image input and
  // two textures described by sizes only.
  std::string writerCache(const std::string& base = "w") {
    zib_api::Writer writer(path(base).c_str(), false);
    const char archive[] = "package archive bytes";
    EXPECT_TRUE(writer.addMorvaPackage("wood.mvpak", archive, sizeof archive));
    // Long enough to compress, so the instances are stored.
    const std::string oak(300, 'o');
    const std::string pine(200, 'p');
    EXPECT_TRUE(writer.addMorvaInstance("oak", "wood.mvpak", oak.c_str()));
    EXPECT_TRUE(writer.addMorvaInstance("pine", "wood.mvpak", pine.c_str()));
    const Bytes grain = seededBytes(256, 4);
    EXPECT_TRUE(writer.addMorvaImageInput("grain", zib_api::MipData(grain.data(), 256)));
    zib_api::MipDataArray mips;
    mips.push_back(zib_api::MipData(nullptr, 64));
    mips.push_back(zib_api::MipData(nullptr, 16));
    EXPECT_TRUE(
        writer.addTexture("oak_albedo", 7, 4, 4, zib_api::FormatRGBA8, mips, "oak", "wood.mvpak"));
    EXPECT_TRUE(
        writer.addTexture("a\x01"
                          "b\xff",
                          8, 4, 4, zib_api::FormatR8, mips, "pine", "wood.mvpak"));
    return file(base);
  }

  // What `zib pack` makes: two PNG textures, zlib-encoded, over two data files.
  std::string packedCache(const std::string& base = "p") {
    for (const char* name : {"bricks.png", "checker.png"}) {
      zib_tool::PixelImage image{16, 16, seededBytes(16 * 16 * 4, 9)};
      Bytes png;
      std::string problem;
      EXPECT_TRUE(zib_tool::encodePng(image, zib_tool::PngLayout::Rgba, png, problem));
      writeFileBytes(file(name), png);
    }
    const ZibRun run = runZib({"pack", file(base), file("bricks.png"), file("checker.png"),
                               "--encode", "zip", "--data-files", "2"});
    EXPECT_EQ(run.status, 0) << run.err;
    return file(base);
  }
};

TEST_F(InfoVerifyTest, InfoShowsEveryPartOfAWriterCacheWithNamesEscaped) {
  const std::string base = writerCache();
  ZibRun run = runZib({"info", base});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("flags       0x00000006 (TextureLinks, ImageInputs)\n"));
  EXPECT_THAT(run.out, HasSubstr("data files  1\n"));
  EXPECT_THAT(run.out, HasSubstr("textures (2)"));
  // Columns are aligned: the row of each texture starts with its padded name.
  EXPECT_THAT(run.out, HasSubstr("  a\\x01b\\xff  R8      linear  MorvaSource"));
  EXPECT_THAT(run.out, HasSubstr("  oak_albedo  RGBA8   linear  MorvaSource"));
  EXPECT_THAT(run.out, HasSubstr("packages (1)"));
  EXPECT_THAT(run.out, HasSubstr("  MorvaSource     2  Zip"));
  EXPECT_THAT(run.out, HasSubstr("image inputs (1)"));
  EXPECT_THAT(run.out, HasSubstr("  grain     1  none        0     256      256"));

  run = runZib({"info", "--json", base});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("\"name\": null,\n      \"nameHex\": \"610162ff\""));
  EXPECT_THAT(run.out, HasSubstr("\"nameHex\": \"610162ff\""));
  EXPECT_THAT(run.out,
              HasSubstr("\"flagNames\": [\n    \"TextureLinks\",\n    \"ImageInputs\"\n  ]"));
  EXPECT_THAT(run.out, HasSubstr("\"useCount\": 1"));
  EXPECT_THAT(run.out, HasSubstr("\"tag\": 7"));
  EXPECT_EQ(run.out.front(), '{');
  EXPECT_EQ(run.out.substr(run.out.size() - 2), "}\n");
}

TEST_F(InfoVerifyTest, VerifyFindsWriterAndPackedCachesClean) {
  for (const std::string& base : {writerCache(), packedCache()}) {
    SCOPED_TRACE(base);
    const ZibRun run = runZib({"verify", base});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_THAT(linesOf(run.out), ::testing::ElementsAre(HasSubstr(": clean (")));
  }
  EXPECT_THAT(runZib({"verify", file("p")}).out, HasSubstr("2 textures, 10 stored levels"));
  EXPECT_THAT(runZib({"verify", file("p")}).out, Not(HasSubstr("checksum")));
  EXPECT_THAT(runZib({"verify", file("w")}).out, HasSubstr("1 packages, 3 package blobs"));
}

TEST_F(InfoVerifyTest, VerifySaysRawLevelsCarryNoChecksum) {
  for (const char* encode : {"raw", "zip"}) {
    SCOPED_TRACE(encode);
    const std::string base = file(std::string("raw_") + encode);
    zib_tool::PixelImage image{8, 8, seededBytes(8 * 8 * 4, 3)};
    Bytes png;
    std::string problem;
    ASSERT_TRUE(zib_tool::encodePng(image, zib_tool::PngLayout::Rgba, png, problem));
    writeFileBytes(file("tile.png"), png);
    ASSERT_EQ(runZib({"pack", base, file("tile.png"), "--encode", encode}).status, 0);
    const ZibRun run = runZib({"verify", base});
    EXPECT_EQ(run.status, 0) << run.out;
    const bool raw = std::string(encode) == "raw";
    EXPECT_THAT(linesOf(run.out), ::testing::ElementsAre(HasSubstr(": clean (")));
    const std::string said = "; 4 Raw levels checked for size only: raw levels carry no checksum)";
    if (raw) {
      EXPECT_THAT(run.out, HasSubstr(said));
    } else {
      EXPECT_THAT(run.out, Not(HasSubstr("checksum")));
    }
    EXPECT_THAT(runZib({"verify", base, "--json"}).out,
                HasSubstr(raw ? "\"rawLevels\": 4" : "\"rawLevels\": 0"));
  }
}

// Damage done to a copy of a good cache, what verify says about it and how info exits.
struct Damage {
  const char* label;
  bool writerMade;
  std::function<void(const std::filesystem::path& dir)> apply;
  const char* finding;
  int infoStatus;
};

void cutFile(const std::filesystem::path& file, std::size_t keep) {
  Bytes bytes = readFileBytes(file);
  bytes.resize(std::min(keep, bytes.size()));
  writeFileBytes(file, bytes);
}

TEST_F(InfoVerifyTest, VerifyReportsEachKindOfDamageAndInfoCopes) {
  const Damage cases[] = {
      {"header cut in the texture table", false,
       [](const auto& d) { cutFile(d / "p.hdr.zib", 20); }, "the texture table does not parse", 2},
      {"empty header", false, [](const auto& d) { cutFile(d / "p.hdr.zib", 0); }, "empty", 2},
      {"header cut in the image-input table", true,
       [](const auto& d) {
         cutFile(d / "w.hdr.zib",
                 static_cast<std::size_t>(std::filesystem::file_size(d / "w.hdr.zib")) - 3);
       },
       "the package or image-input table does not parse", 1},
      {"bytes after the header", true,
       [](const auto& d) {
         Bytes bytes = readFileBytes(d / "w.hdr.zib");
         bytes.push_back(0);
         writeFileBytes(d / "w.hdr.zib", bytes);
       },
       "1 bytes after the last section", 0},
      {"data file cut short", false,
       [](const auto& d) {
         cutFile(d / "p.0.data.zib",
                 static_cast<std::size_t>(std::filesystem::file_size(d / "p.0.data.zib")) / 2);
         cutFile(d / "p.1.data.zib",
                 static_cast<std::size_t>(std::filesystem::file_size(d / "p.1.data.zib")) / 2);
       },
       "lie past the end of", 0},
      {"damaged zlib stream", false,
       [](const auto& d) {
         for (const char* name : {"p.0.data.zib", "p.1.data.zib"}) {
           Bytes bytes = readFileBytes(d / name);
           for (std::size_t i = 2; i < bytes.size(); i += 3) bytes[i] ^= 0x5A;
           writeFileBytes(d / name, bytes);
         }
       },
       "the zlib stream is damaged or cut short", 0},
      {"missing data file", false,
       [](const auto& d) { std::filesystem::remove(d / "p.1.data.zib"); }, "data file 1 ", 0},
      {"writer's data file missing", true,
       [](const auto& d) { std::filesystem::remove(d / "w.0.data.zib"); },
       "missing; 4 blobs in it cannot be read", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(dir());
    std::filesystem::create_directories(dir());
    const std::string base = c.writerMade ? writerCache() : packedCache();
    c.apply(dir());
    const ZibRun verify = runZib({"verify", base});
    EXPECT_EQ(verify.status, 1) << verify.out;
    EXPECT_THAT(verify.out, HasSubstr(c.finding));
    EXPECT_THAT(linesOf(verify.out).back(), HasSubstr(" problem"));
    const ZibRun info = runZib({"info", base});
    EXPECT_EQ(info.status, c.infoStatus) << info.err;
    if (c.infoStatus == 2) {
      EXPECT_THAT(linesOf(info.err), ::testing::SizeIs(1));
      EXPECT_THAT(info.err, HasSubstr("p.hdr.zib: "));
    }
  }
}

TEST_F(InfoVerifyTest, VerifyChecksWhatTheIndexClaimsAboutEachLevel) {
  const Bytes level = seededBytes(64, 1);
  // A decoded size no RGBA8 level of 4 x 4 has is a finding of its own; format 0 keeps the
  // cases that change one to their blob check.
  const auto opaque = [](TextureCache::TextureEntry& e) { e.format = zib_api::FormatUnknown; };
  const struct {
    const char* label;
    std::function<void(TextureCache::TextureEntry&)> change;
    const char* finding;
  } cases[] = {
      {"data file out of range", [](auto& e) { e.dataFileIndex = 5; },
       "data file 5 is out of range (the cache has 2)"},
      {"unknown codec", [](auto& e) { e.mipLevels[0].codecId = 3; }, "codec 3 is unknown"},
      {"stream shorter than its decoded size",
       [&](auto& e) {
         opaque(e);
         e.mipLevels[0].decodedSize += 10;
       },
       "inflates to 64 bytes, the decoded size is 74"},
      {"stream longer than its decoded size",
       [&](auto& e) {
         opaque(e);
         e.mipLevels[0].decodedSize -= 1;
       },
       "inflates to 64 bytes, the decoded size is 63"},
      {"stream cut short", [](auto& e) { e.mipLevels[0].storedSize -= 2; },
       "the zlib stream is damaged or cut short"},
      {"no codec for an Encoded level", [](auto& e) { e.mipLevels[0].codecId = 0; },
       "an Encoded level that names no codec"},
      {"storage kind 1", [](auto& e) { e.storage = 1; }, "storage kind unknown(1)"},
      {"claim past the end", [](auto& e) { e.mipLevels[0].offset = 0xFFFFFF00; },
       "lie past the end of"},
      {"absurd decoded size",
       [&](auto& e) {
         opaque(e);
         e.mipLevels[0].decodedSize = 0xFFFFFFF0;
       },
       "cannot inflate to 4294967280"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CacheBuilder cache(path("b"), 2);
    cache.addTexture("fine", 4, 4, {level});
    c.change(cache.addTexture("damaged", 4, 4, {level}, TextureCache::Encoded, 1));
    ASSERT_TRUE(cache.write());
    const ZibRun run = runZib({"verify", file("b")});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(linesOf(run.out),
                ::testing::ElementsAre(AllOf(HasSubstr("texture 'damaged'"), HasSubstr(c.finding)),
                                       HasSubstr("1 problem (")));
  }
}

// Textures no writer makes any more: the header can say them, and verify says what is wrong.
TEST_F(InfoVerifyTest, VerifyReportsTexturesThatBreakTheWritersRules) {
  const struct {
    const char* label;
    std::uint16_t width, height;
    std::vector<Bytes> levels;
    std::uint32_t format;
    const char* finding;
  } cases[] = {
      {"a 10-byte level for 4 x 4 RGBA8",
       4,
       4,
       {seededBytes(10, 1)},
       zib_api::FormatRGBA8,
       "a level's size is not its format's size at that level"},
      {"a 5-byte BC1 level",
       4,
       4,
       {seededBytes(5, 2)},
       zib_api::FormatBC1,
       "a level's size is not its format's size at that level"},
      {"6 levels for 4 x 4", 4, 4, std::vector<Bytes>(6, seededBytes(1, 3)), 0,
       "more levels than its full mip chain"},
      {"no levels", 4, 4, {}, zib_api::FormatRGBA8, "invalid texture: no levels"},
      {"0 x 0", 0, 0, {seededBytes(1, 4)}, 0, "a width or height of 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CacheBuilder cache(path("r"), 1);
    cache.addTexture("fine", 2, 2, {seededBytes(16, 5), seededBytes(4, 6)});
    cache.addTexture("odd", c.width, c.height, c.levels).format =
        static_cast<zib_api::TextureFormat>(c.format);
    ASSERT_TRUE(cache.write());
    const ZibRun run = runZib({"verify", file("r")});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(linesOf(run.out),
                ::testing::ElementsAre(AllOf(HasSubstr("texture 'odd'"), HasSubstr(c.finding)),
                                       HasSubstr("1 problem (")));
  }
}

// Any bytes at all, in the header or a data file, give a finding or an error but never a crash
// (the sanitizer presets check the "never" part).
TEST_F(InfoVerifyTest, NeitherCommandCrashesOnRandomlyDamagedCaches) {
  const std::string writer = writerCache();
  const std::string packed = packedCache();
  const Bytes writerHeader = readFileBytes(writer + ".hdr.zib");
  const Bytes packedHeader = readFileBytes(packed + ".hdr.zib");
  const Bytes packedData = readFileBytes(packed + ".1.data.zib");
  std::mt19937 random(20240);
  for (int round = 0; round < 300; ++round) {
    const bool useWriter = round % 2 == 0;
    Bytes header = useWriter ? writerHeader : packedHeader;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) {
      header[random() % header.size()] = static_cast<std::uint8_t>(random());
    }
    if (random() % 4 == 0) header.resize(random() % header.size());
    const std::string base = useWriter ? writer : packed;
    writeFileBytes(base + ".hdr.zib", header);
    if (!useWriter) {
      Bytes data = packedData;
      data[random() % data.size()] ^= 0xFF;
      writeFileBytes(packed + ".1.data.zib", data);
    }
    SCOPED_TRACE(round);
    EXPECT_THAT(runZib({"verify", base}).status, AnyOf(Eq(0), Eq(1)));
    EXPECT_THAT(runZib({"info", base}).status, AnyOf(Eq(0), Eq(1), Eq(2)));
    EXPECT_THAT(runZib({"info", "--json", base}).status, AnyOf(Eq(0), Eq(1), Eq(2)));
  }
}

TEST_F(InfoVerifyTest, InfoSummaryFitsOnOneScreen) {
  const ZibRun run = runZib({"info", writerCache(), "--summary"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(
      linesOf(run.out),
      ::testing::ElementsAre(
          "cache       " + zib_tool::displayPath(file("w")),
          "header      184 bytes, flags 0x00000006 (TextureLinks, ImageInputs)", "data files  1",
          "textures    2 (MorvaSource 2)", "formats     R8 1, RGBA8 1", "colour      linear 2",
          "level 0     2 up to 4 pixels on the larger side; largest a\\x01b\\xff (4)",
          "levels      4, 160 bytes decoded, 0 bytes stored in data files",
          "packages    1 (3 blobs), 1 image inputs"));
  EXPECT_EQ(runZib({"info", file("w"), "--summary", "--json"}).status, 2);
}

TEST_F(InfoVerifyTest, NoCacheAtTheBaseIsAnErrorNotAFinding) {
  // Every command that reads a cache says so in the same words.
  const std::vector<std::vector<std::string>> commands = {
      {"info", file("none")},
      {"verify", file("none")},
      {"get", file("none"), "t", "--level", "0", "-o", file("x")},
      {"extract", file("none"), file("x")},
      {"diff", file("none"), writerCache()},
      {"sheet", file("none"), "-o", file("x")},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    const ZibRun run = runZib(command);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "zib: " + file("none") + ".hdr.zib: no such cache (the header file is missing)\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_THAT(runZib({"verify", file("a"), file("b")}).err, HasSubstr("expects one BASE"));
  EXPECT_THAT(runZib({"info"}).err, Not(HasSubstr("\n\n")));
}

}  // namespace
}  // namespace zib_test
