#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/header.h"
#include "storage/whole_file.h"
#include "support/temp_dir.h"
#include "tools/png_fixtures.h"
#include "tools/tool_fixtures.h"
#include "zib/files/file_io.h"
#include "zib/inputs/path_pattern.h"

namespace zib_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Bytes = std::vector<std::uint8_t>;

TEST(PathPatternTest, MatchesTheLastFoldersAndFileName) {
  const struct {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      {"*_n.png", "tree/rock_n.png", true},
      {"*_n.png", "rock_n.png", true},
      {"*_n.png", "tree/rock_n.png.bak", false},
      {"*_n.png", "tree/rock_N.png", false},  // case matters
      {"*_n.png", "tree_n.png/rock.png", false},
      {"normals/*", "tree/normals/rock.png", true},
      {"normals/*", "tree/normals/deep/rock.png", false},  // '*' stays in one folder
      {"tree/*/*.png", "/abs/tree/a/b.png", true},
      {"rock?.png", "rock1.png", true},
      {"rock?.png", "rock12.png", false},
      {"rock[0-9].png", "rock7.png", true},
      {"rock[!0-9].png", "rock7.png", false},
      {"rock[!0-9].png", "rockx.png", true},
      {"rock[ab", "rock[ab", true},  // an unclosed set is literal
      {"*", "a/b", true},
      {"ock.png", "tree/rock.png", false},  // whole names only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zib_tool::matchesPathPattern(c.pattern, c.path), c.matches)
        << c.pattern << " against " << c.path;
  }
}

// Pieces appended one by one, as GCC 12 for Windows warns falsely about a literal + a
// temporary string.
std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const auto& piece : pieces) text += piece;
  return text;
}

class ColourChoiceTest : public TempDirTest {
 protected:
  // 2 x 2 RGBA of black and white columns, with `chunks`.
  void writeStripes(const std::string& name, const std::vector<PngChunk>& chunks = {}) {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    const Bytes rows = {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255};
    writeFileBytes(file(name), pngFile(2, 2, 8, 6, rows, chunks));
  }

  std::map<std::string, std::uint32_t> formats() const {
    TextureCache::CacheIndex index(path("c"), 0, 1);
    std::map<std::string, std::uint32_t> found;
    if (!TextureCache::loadHeader(index, TextureCache::readWholeFile(index.headerPath)))
      return found;
    for (const auto& [name, entry] : index.textures) found[name] = entry.format;
    return found;
  }

  std::uint8_t level1Red(const std::string& name) {
    zib_api::Reader reader(path("c").c_str());
    Bytes got(4);
    EXPECT_TRUE(reader.getMipMap(name.c_str(), 1, 1, reinterpret_cast<char*>(got.data()), 4));
    return got[0];
  }

  const PngChunk srgb{"sRGB", {0}};
  static constexpr std::uint32_t kSrgb = zib_api::FormatRGBA8Srgb;
  static constexpr std::uint32_t kLinear = zib_api::FormatRGBA8;
};

TEST_F(ColourChoiceTest, AlbedoAndNormalMapsPackRightInOneCache) {
  // Every file carries an sRGB chunk, as the normal maps of real trees do.
  for (const char* name :
       {"tree/rock.png", "tree/rock_n.png", "tree/wood/oak.png", "tree/wood/oak_n.png"}) {
    writeStripes(name, {srgb});
  }
  ZibRun run = runZib({"pack", file("c"), file("tree"), "--linear", "*_n.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::map<std::string, std::uint32_t> want = {{"rock.png", kSrgb},
                                                     {"rock_n.png", kLinear},
                                                     {"wood/oak.png", kSrgb},
                                                     {"wood/oak_n.png", kLinear}};
  EXPECT_EQ(formats(), want);
  EXPECT_EQ(level1Red("rock.png"), 188);    // half the light, sRGB-encoded
  EXPECT_EQ(level1Red("rock_n.png"), 128);  // half the value

  // Repeated, the last that matches wins, over the switch as well; '=' takes any pattern.
  run = runZib({"pack", file("c"), file("tree"), "--force", "--linear", "--srgb=rock_n.png",
                "--linear", "wood/*", "--srgb", "*oak.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::map<std::string, std::uint32_t> mixed = {{"rock.png", kLinear},
                                                      {"rock_n.png", kSrgb},
                                                      {"wood/oak.png", kSrgb},
                                                      {"wood/oak_n.png", kLinear}};
  EXPECT_EQ(formats(), mixed);

  // Without a wildcard the word after a switch is an input, as before.
  run = runZib({"pack", file("c"), "--force", "--linear", file("tree/rock.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(formats(), (std::map<std::string, std::uint32_t>{{"rock.png", kLinear}}));

  // --normal-map with a pattern: linear, and the other inputs untouched.
  run = runZib({"pack", file("c"), file("tree"), "--force", "--normal-map", "*_n.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(formats(), want);

  // The same cache from one thread and from four, byte for byte.
  run = runZib({"pack", file("d"), file("tree"), "--normal-map", "*_n.png", "--threads", "4"});
  ASSERT_EQ(run.status, 0) << run.err;
  run = runZib(
      {"pack", file("c"), file("tree"), "--force", "--normal-map", "*_n.png", "--threads", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(zib_tool::readFileOrFail(file("c.0.data.zib"), 1 << 20, 1 << 20),
            zib_tool::readFileOrFail(file("d.0.data.zib"), 1 << 20, 1 << 20));
}

TEST_F(ColourChoiceTest, AListLineCarriesOptionsForWhatItNames) {
  writeStripes("tree/a.png", {srgb});
  writeStripes("tree/b.png");
  writeStripes("tree/n/c.png", {srgb});
  const std::string list = joined({file("tree/a.png"), " --linear\n", file("tree/b.png"),
                                   "  --linear --srgb \n", file("tree/n"), " --normal-map\n"});
  writeFileBytes(file("list"), Bytes(list.begin(), list.end()));
  // The line's options win over the patterns.
  ZibRun run = runZib({"pack", file("c"), joined({"@", file("list")}), "--srgb", "*.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::map<std::string, std::uint32_t> want = {
      {"a.png", kLinear}, {"b.png", kSrgb}, {"n/c.png", kLinear}};
  EXPECT_EQ(formats(), want);

  // From standard input too; an option a line cannot carry is named with its line.
  run = runZib({"pack", file("d"), "-"},
               joined({file("tree/a.png"), "\n", file("tree/b.png"), " --keep-16\n"}));
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("standard input: line 2: '--keep-16' is not an option"));
}

TEST_F(ColourChoiceTest, AmbiguousColourChunksGetOneWarningLine) {
  writeStripes("in/gamma18.png", {gammaChunk(55556)});
  writeStripes("in/gamma10.png", {gammaChunk(100000)});
  writeStripes("in/gamma22.png", {gammaChunk(45455)});
  writeStripes("in/chunked.png", {srgb, gammaChunk(55556)});  // the sRGB chunk decides
  Bytes wide;                                                 // 2 x 1 RGBA, 16 bits
  for (int i = 0; i < 16; ++i) wide.push_back(static_cast<std::uint8_t>(i * 16));
  writeFileBytes(file("in/wide.png"), pngFile(2, 1, 16, 6, wide, {srgb}));
  writeFileBytes(file("in/wide_linear.png"), pngFile(2, 1, 16, 6, wide, {gammaChunk(100000)}));

  ZibRun run = runZib({"pack", file("c"), file("in"), "--keep-16"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string gamma = "gamma18.png: a gAMA of 0.55556, neither 1.0 nor 1/2.2; taken as sRGB";
  EXPECT_THAT(run.err, HasSubstr(gamma));
  EXPECT_THAT(run.err, HasSubstr("wide.png: 16-bit sRGB kept as RGBA16"));
  std::size_t lines = 0;
  for (const char c : run.err) lines += c == '\n';
  EXPECT_EQ(lines, 2u) << run.err;
  EXPECT_EQ(formats().at("gamma18.png"), kSrgb);

  // A choice made on the command line leaves no doubt; nor does rounding 16 bits to 8.
  run = runZib({"pack", file("c"), file("in"), "--force", "--linear", "gamma*"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(formats().at("gamma18.png"), kLinear);
  EXPECT_EQ(formats().at("wide.png"), kSrgb);
}

}  // namespace
}  // namespace zib_test
