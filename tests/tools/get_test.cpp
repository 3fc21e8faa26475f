#include "zib/commands/get.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cache_builder.h"
#include "support/temp_dir.h"
#include "tools/tool_fixtures.h"
#include "zib/images/png_io.h"

namespace zib_test {
namespace {

using ::testing::HasSubstr;
using ::testing::SizeIs;

TEST(LevelForRequestTest, ChoosesTheLevelAReaderServes) {
  const struct {
    std::uint32_t width, height;
    std::optional<std::uint32_t> level;
  } cases[] = {
      {256, 256, 0},
      {128, 128, 1},
      {64, 64, 2},
      {1, 1, 8},
      {48, 48, 0},  // quotient 5
      {85, 1, 0},   // quotient 3
      {42, 42, 1},  // quotient 6
      {21, 3, 2},   // quotient 12; only the larger side counts
      {512, 512, std::nullopt},
      {0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(zib_tool::levelForRequest(256, 64, c.width, c.height), c.level);
  }
}

class GetTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    CacheBuilder cache(path("c"), 2);
    cache.addTexture("rgba", 4, 2, {level0, level1}, TextureCache::Encoded, 1);
    auto& gray = cache.addTexture("gray", 4, 4, {Bytes(16, 77), Bytes(4, 5)});
    gray.format = zib_api::FormatR8;
    auto& bc1 = cache.addTexture("bc1", 4, 4, {Bytes(8, 1)});
    bc1.format = zib_api::FormatBC1;
    cache.addTexture("bc7", 4, 4, {Bytes(16, 1)}).format = zib_api::FormatBC7;
    // 100 x 1: level 5 is 3 x 1, which no request by size selects (100 / 3 = 33).
    cache
        .addTexture("npot", 100, 1,
                    {Bytes(100, 1), Bytes(50, 2), Bytes(25, 3), Bytes(12, 4), Bytes(6, 5),
                     Bytes(3, 6), Bytes(1, 7)})
        .format = zib_api::FormatR8;
    auto& sizesOnly = cache.addTexture("described", 4, 4, {});
    sizesOnly.storage = TextureCache::MorvaSource;
    sizesOnly.mipLevels.push_back(TextureCache::BlobEntry{0, 0, 64, 64});
    ASSERT_TRUE(cache.write());
  }

  const Bytes level0 = seededBytes(4 * 2 * 4, 1);
  const Bytes level1 = seededBytes(2 * 1 * 4, 2);
};

TEST_F(GetTest, NotesWhenTheLevelServedIsNotTheSizeAsked) {
  ZibRun run = runZib({"get", file("c"), "rgba", "2", "1", "-o", file("exact.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  run = runZib({"get", file("c"), "rgba", "2", "2", "-o", file("near.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFileBytes(file("near.bin")), level1);
  EXPECT_EQ(run.err,
            "zib: texture 'rgba': no level is 2 x 2; level 1 (2 x 1) is the one a host would be "
            "served\n");
  run = runZib({"get", file("c"), "rgba", "2", "2", "-q", "-o", file("near.bin")});
  EXPECT_EQ(run.err, "");
}

TEST_F(GetTest, WritesTheLevelRawOrAsAPng) {
  ZibRun run = runZib({"get", file("c"), "rgba", "2", "2", "-o", file("raw.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFileBytes(file("raw.bin")), level1);

  run = runZib({"get", file("c"), "rgba", "4", "4", "--png", "--output=" + file("l0.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  zib_tool::PixelImage image;
  std::string problem;
  ASSERT_TRUE(zib_tool::decodePng(readFileBytes(file("l0.png")), 64, image, problem)) << problem;
  EXPECT_EQ(image.width, 4u);
  EXPECT_EQ(image.height, 2u);
  EXPECT_EQ(image.pixels, level0);

  run = runZib({"get", file("c"), "gray", "1", "2", "--png", "-o", file("g.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(zib_tool::decodePng(readFileBytes(file("g.png")), 64, image, problem)) << problem;
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.pixels, Bytes({5, 5, 5, 255, 5, 5, 5, 255, 5, 5, 5, 255, 5, 5, 5, 255}));

  run = runZib({"get", file("c"), "rgba", "2", "1", "-o", "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Bytes(run.out.begin(), run.out.end()), level1);

  run = runZib({"get", file("c"), "rgba", "--level", "1", "-o", "-", "--verbose"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Bytes(run.out.begin(), run.out.end()), level1);
  EXPECT_THAT(run.err, HasSubstr("wrote texture 'rgba' level 1 (8 bytes) to standard output"));

  run = runZib({"get", file("c"), "npot", "--level", "5", "-o", "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Bytes(run.out.begin(), run.out.end()), Bytes(3, 6));

#ifdef ZIB_TOOL_HAS_SQUISH
  // A block-compressed level as a picture.
  run = runZib({"get", file("c"), "bc1", "--level", "0", "--png", "-o", file("bc1.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(zib_tool::decodePng(readFileBytes(file("bc1.png")), 64, image, problem)) << problem;
  EXPECT_EQ(image.width, 4u);
#endif
}

TEST_F(GetTest, FailsWithOneLineAndExitTwo) {
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"nothing", "4", "4", "-o", file("x")}, "no texture 'nothing'"},
      {{"described", "4", "4", "-o", file("x")}, "stores no level bytes (storage MorvaSource)"},
      {{"rgba", "8", "8", "-o", file("x")}, "has no level for 8 x 8"},
      {{"rgba", "1", "1", "-o", file("x")}, "has no level for 1 x 1"},  // two levels only
      {{"bc7", "4", "4", "--png", "-o", file("x")}, "format BC7 cannot be shown as PNG"},
      {{"rgba", "--level", "2", "-o", file("x")}, "has no level 2 (it has 2)"},
      {{"rgba", "4", "4", "--level", "0", "-o", file("x")}, "with --level expects BASE NAME"},
      {{"rgba", "--level", "x", "-o", file("x")}, "--level: 'x' is not a number"},
      {{"rgba", "4", "4", "-q", "-v", "-o", file("x")}, "exclude each other"},
      {{"rgba", "4", "4"}, "needs -o FILE"},
      {{"rgba", "four", "4", "-o", file("x")}, "WIDTH: 'four' is not a number"},
      {{"rgba", "4", "4", "-o", (dir() / "no" / "x").string()}, "cannot be created"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"get", file("c")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.reason);
    const ZibRun run = runZib(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(linesOf(run.err), SizeIs(1));
    EXPECT_THAT(run.err, HasSubstr(c.reason));
  }
  EXPECT_FALSE(std::filesystem::exists(file("x")));

  // The data file went away: the reader cannot serve the level.
  std::filesystem::remove(file("c.1.data.zib"));
  const ZibRun run = runZib({"get", file("c"), "rgba", "4", "4", "-o", file("x")});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("level 0 cannot be read from the data files"));
}

}  // namespace
}  // namespace zib_test
