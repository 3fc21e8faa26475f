// A pack killed half-way leaves its temporary files and its (unlocked) lock; the next writer
// at that base takes the lock over and removes them, and only them.
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/tool_fixtures.h"
#include "tools/tool_process.h"
#include "zib/images/png_io.h"

namespace zib_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class LeftoversTest : public TempDirTest {
 protected:
  std::vector<std::string> partialFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir())) {
      const std::string name = entry.path().filename().string();
      if (name.find(".partial") != std::string::npos) names.push_back(name);
    }
    return names;
  }
};

TEST_F(LeftoversTest, TheNextWriterRemovesWhatKilledPacksLeft) {
  if (!ToolProcess::supported()) GTEST_SKIP() << "needs the zib program as a process of its own";
  // 256 x 256 RGBA, stored raw: far more than the limit at which the first packs die.
  zib_tool::PixelImage pixels{256, 256, Bytes(256 * 256 * 4)};
  for (std::size_t i = 0; i < pixels.pixels.size(); ++i)
    pixels.pixels[i] = static_cast<std::uint8_t>(i * 7);
  Bytes png;
  std::string problem;
  ASSERT_TRUE(zib_tool::encodePng(pixels, zib_tool::PngLayout::Rgba, png, problem));
  writeFileBytes(dir() / "big.png", png);
  const std::vector<std::string> pack = {"pack",         "--force", "--encode", "raw",
                                         "--data-files", "2",       file("c"),  file("big.png")};
  // Planted beside them: names that are not the pack's own temporaries stay.
  const std::vector<std::string> foreign = {"c.hdr.zib.partial", "c.0.data.zib.1234.partial",
                                            "c.notes.0123456789abcdef.partial",
                                            "d.hdr.zib.0123456789abcdef.partial"};
  for (const std::string& name : foreign) writeFileBytes(dir() / name, {1});
  std::error_code noLinks;
  fs::create_symlink(dir() / "big.png", dir() / "c.hdr.zib.fedcba9876543210.partial", noLinks);

  for (int round = 0; round < 3; ++round) {
    const ToolProcess::Outcome killed = ToolProcess::run(pack, 64 * 1024, std::nullopt, true);
    ASSERT_TRUE(killed.killed) << killed.err;
  }
  // The last killed pack's data files, at least; each pack removed those of the one before.
  const std::size_t planted = foreign.size() + (noLinks ? 0 : 1);
  ASSERT_GE(partialFiles().size(), planted + 2) << ::testing::PrintToString(partialFiles());
  ASSERT_TRUE(fs::exists(dir() / "c.lock.zib"));

  const ToolProcess::Outcome finished = ToolProcess::run(pack);
  ASSERT_EQ(finished.exitCode, 0) << finished.err;
  std::vector<std::string> expected = foreign;
  if (!noLinks) expected.push_back("c.hdr.zib.fedcba9876543210.partial");
  std::vector<std::string> remaining = partialFiles();
  std::sort(remaining.begin(), remaining.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(remaining, expected);
  EXPECT_FALSE(fs::exists(dir() / "c.lock.zib"));
  zib_api::Reader reader(path("c").c_str());
  EXPECT_EQ(reader.textureCount(), 1u);
}

}  // namespace
}  // namespace zib_test
