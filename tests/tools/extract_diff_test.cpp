#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cache_builder.h"
#include "support/temp_dir.h"
#include "tools/tool_fixtures.h"
#include "zib/commands/extract.h"
#include "zib/images/ktx2.h"
#include "zib/images/png_io.h"

namespace zib_test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

TEST(LevelFileNameTest, KeepsFoldersAndEscapesWhatCannotStandInAFileName) {
  const struct {
    std::string name;
    const char* file;
  } cases[] = {
      {"wood/oak.dds", "wood/oak.dds.level0.png"},
      {"../up", "%2E%2E/up.level0.png"},
      {"/abs//x", "%/abs/%/x.level0.png"},
      {".", "%2E.level0.png"},
      {"a:b\\c%", "a%3Ab%5Cc%25.level0.png"},
      {std::string("n\0l", 3), "n%00l.level0.png"},
      {"caf\xc3\xa9", "caf\xc3\xa9.level0.png"},
      {"odd\xff\xc3", "odd%FF%C3.level0.png"},  // not UTF-8: no file name on Windows
      // Names Windows keeps for devices, with any extension, in any case, in any folder.
      {"CON.png", "%43ON.png.level0.png"},
      {"aux", "%61ux.level0.png"},
      {"Nul.tar.gz", "%4Eul.tar.gz.level0.png"},
      {"prn .x", "%70rn .x.level0.png"},
      {"sub/com1.dds", "sub/%63om1.dds.level0.png"},
      {"LPT9/x", "%4CPT9/x.level0.png"},
      {"com\xc2\xb2", "%63om\xc2\xb2.level0.png"},
      // Near misses stay as they are.
      {"CONSOLE.png", "CONSOLE.png.level0.png"},
      {"com10", "com10.level0.png"},
      {"xcon", "xcon.level0.png"},
      {"lpt", "lpt.level0.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(zib_tool::levelFileName(c.name, 0, "png"), c.file);
  }
}

class ExtractDiffTest : public TempDirTest {
 protected:
  // The same four textures, `seed` changing the pixels of "wood/oak" level 1.
  void build(const std::string& base, std::uint32_t seed,
             TextureCache::StorageKind storage = TextureCache::Raw) {
    CacheBuilder cache(path(base));
    cache.addTexture("wood/oak", 4, 2, {seededBytes(32, 1), seededBytes(8, seed)}, storage);
    cache.addTexture("../evil", 1, 1, {Bytes(4, 9)});
    cache.addTexture("bc7", 4, 4, {Bytes(16, 3)}).format = zib_api::FormatBC7;
    auto& described = cache.addTexture("described", 4, 4, {});
    described.storage = TextureCache::MorvaSource;
    described.mipLevels.push_back(TextureCache::BlobEntry{0, 0, 64, 64});
    ASSERT_TRUE(cache.write());
  }

  std::vector<std::string> filesUnder(const fs::path& top) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      if (entry.is_regular_file())
        names.push_back(fs::relative(entry.path(), top).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ExtractDiffTest, ExtractWritesEveryStoredLevelInsideTheFolder) {
  build("c", 2);
  ZibRun run = runZib({"extract", file("c"), file("out"), "--png"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(filesUnder(dir() / "out"), ElementsAre("%2E%2E/evil.level0.png", "bc7.level0.bin",
                                                     "wood/oak.level0.png", "wood/oak.level1.png"));
  EXPECT_THAT(linesOf(run.err),
              ElementsAre(HasSubstr("1 textures store no level bytes and were skipped"),
                          HasSubstr("1 textures have a format PNG cannot show")));
  zib_tool::PixelImage image;
  std::string problem;
  ASSERT_TRUE(
      zib_tool::decodePng(readFileBytes(dir() / "out/wood/oak.level1.png"), 64, image, problem));
  EXPECT_EQ(image.pixels, seededBytes(8, 2));

  // Into a folder that exists, when it is empty.
  std::filesystem::create_directory(dir() / "raw");
  run = runZib({"extract", file("c"), file("raw"), "-q"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, IsEmpty());
  EXPECT_EQ(readFileBytes(dir() / "raw/bc7.level0.bin"), Bytes(16, 3));
}

TEST_F(ExtractDiffTest, Ktx2FilesHoldEveryLevelInTheTexturesFormat) {
  build("c", 2);
  ZibRun run = runZib({"extract", file("c"), file("out"), "--ktx2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(filesUnder(dir() / "out"),
              ElementsAre("%2E%2E/evil.ktx2", "bc7.ktx2", "wood/oak.ktx2"));
  std::vector<zib_tool::InputTexture> textures;
  std::string problem;
  ASSERT_TRUE(
      zib_tool::decodeKtx2(readFileBytes(dir() / "out/wood/oak.ktx2"), 1 << 20, textures, problem))
      << problem;
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures[0].image.format, zib_api::FormatRGBA8);
  EXPECT_EQ(textures[0].image.levels, std::vector<Bytes>({seededBytes(32, 1), seededBytes(8, 2)}));

  run = runZib({"get", file("c"), "bc7", "--level", "0", "--ktx2", "-o", file("bc7.ktx2")});
  ASSERT_EQ(run.status, 0) << run.err;
  textures.clear();
  ASSERT_TRUE(zib_tool::decodeKtx2(readFileBytes(dir() / "bc7.ktx2"), 1 << 20, textures, problem))
      << problem;
  EXPECT_EQ(textures[0].image.format, zib_api::FormatBC7);
  EXPECT_EQ(textures[0].image.levels, std::vector<Bytes>({Bytes(16, 3)}));

  run = runZib({"get", file("c"), "bc7", "--level", "0", "--ktx2", "--png", "-o", file("x")});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("exclude each other"));
}

TEST_F(ExtractDiffTest, AFailedExtractLeavesNothingBehind) {
  build("c", 2);
  fs::create_directory(dir() / "full");
  writeFileBytes(dir() / "full/mine", {1});
  ZibRun run = runZib({"extract", file("c"), file("full")});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("exists and is not an empty folder"));
  EXPECT_THAT(filesUnder(dir() / "full"), ElementsAre("mine"));

  // A level the data file cannot back, after others were written.
  fs::resize_file(dir() / "c.0.data.zib", 36);
  run = runZib({"extract", file("c"), file("out")});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(linesOf(run.err), ElementsAre(HasSubstr("lie past the end")));
  const std::vector<std::string> left = {"c.0.data.zib", "c.hdr.zib", "full"};
  std::vector<std::string> present;
  for (const auto& entry : fs::directory_iterator(dir())) {
    present.push_back(entry.path().filename().string());
  }
  std::sort(present.begin(), present.end());
  EXPECT_EQ(present, left);
}

TEST_F(ExtractDiffTest, DiffComparesDecodedLevelsTextureByTexture) {
  build("a", 2);
  build("same", 2, TextureCache::Encoded);  // other bytes on disk, the same pixels
  ZibRun run = runZib({"diff", file("a"), file("same")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(linesOf(run.out), ElementsAre(EndsWith(": the same: 4 textures")));

  CacheBuilder other(path("b"));
  other.addTexture("wood/oak", 4, 2, {seededBytes(32, 1), seededBytes(8, 3)});
  other.addTexture("bc7", 4, 4, {Bytes(16, 3)});  // RGBA8 now
  other.addTexture("new", 1, 1, {Bytes(4, 1)});
  auto& described = other.addTexture("described", 4, 4, {});
  described.storage = TextureCache::MorvaSource;
  described.mipLevels.push_back(TextureCache::BlobEntry{0, 0, 32, 32});
  ASSERT_TRUE(other.write());
  run = runZib({"diff", file("a"), file("b")});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(
      linesOf(run.out),
      ElementsAre("texture '../evil' only in A", "texture 'bc7' format: BC7 in A, RGBA8 in B",
                  "texture 'described' level 0: 64 bytes in A, 32 bytes in B",
                  "texture 'new' only in B", HasSubstr("texture 'wood/oak' level 1: "),
                  EndsWith(": 5 differences: 3 textures in both, 1 only in A, 1 only in B")));

  run = runZib({"diff", file("a"), file("b"), "--json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, HasSubstr("\"same\": false"));
  EXPECT_THAT(run.out,
              HasSubstr("\"what\": \"format\",\n      \"a\": \"BC7\",\n      \"b\": \"RGBA8\""));

  run = runZib({"diff", file("a"), file("missing")});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(linesOf(run.err), SizeIs(1));
}

}  // namespace
}  // namespace zib_test
