// Windows: a Reader in another process holds the cache's data files with deny-write sharing,
// so none of them can be replaced. Every writer finds that out before anything is lost and
// refuses with the old cache whole; once the Reader is gone, the same writers replace it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "tools/tool_fixtures.h"
#include "zib/images/png_io.h"

#if defined(_WIN32)
#include <process.h>
#endif

namespace zib_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

constexpr const char* kBaseVariable = "ZIB_HELD_CACHE_BASE";

bool waitFor(const fs::path& file) {
  for (int round = 0; round < 600; ++round) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Run only as the child of the test below: opens a Reader on the cache it names, reads a
// level, says so and holds the Reader until told to stop.
TEST(HeldCacheChild, DISABLED_HoldsAReaderUntilToldToStop) {
  const char* base = std::getenv(kBaseVariable);
  ASSERT_NE(base, nullptr);
  zib_api::Reader reader(fs::path(base).wstring().c_str());
  ASSERT_EQ(reader.textureCount(), 2u);
  for (unsigned int t = 0; t < 2; ++t) {
    const char* name = reader.textureName(t);
    std::vector<char> level(reader.levelSize(name, 0));
    ASSERT_TRUE(reader.getMipLevel(name, 0, level.data(), static_cast<unsigned>(level.size())));
  }
  writeFileBytes(std::string(base) + ".ready", {});
  EXPECT_TRUE(waitFor(std::string(base) + ".done"));
}

class HeldCacheTest : public TempDirTest {
 protected:
  // Every file of the base, by name, with its bytes.
  std::map<std::string, Bytes> cacheFiles() const {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(dir())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("c.", 0) == 0) files[name] = readFileBytes(entry.path());
    }
    return files;
  }
};

TEST_F(HeldCacheTest, AReaderInAnotherProcessKeepsEveryWriterFromReplacingTheCache) {
#if !defined(_WIN32)
  GTEST_SKIP() << "POSIX lets a held file be replaced; the rebuild tests cover that";
#else
  zib_tool::PixelImage pixels{8, 8, Bytes(8 * 8 * 4, 0x33)};
  Bytes png;
  std::string problem;
  ASSERT_TRUE(zib_tool::encodePng(pixels, zib_tool::PngLayout::Rgba, png, problem));
  writeFileBytes(dir() / "a.png", png);
  writeFileBytes(dir() / "b.png", png);
  const std::string base = file("c");
  ASSERT_EQ(runZib({"pack", base, file("a.png"), file("b.png")}).status, 0);
  const std::map<std::string, Bytes> old = cacheFiles();
  ASSERT_EQ(old.size(), 2u);

  ASSERT_EQ(_putenv_s(kBaseVariable, base.c_str()), 0);
  const char* const args[] = {_pgmptr, "--gtest_also_run_disabled_tests",
                              "--gtest_filter=HeldCacheChild.DISABLED_HoldsAReaderUntilToldToStop",
                              nullptr};
  const intptr_t child = _spawnv(_P_NOWAIT, _pgmptr, args);
  ASSERT_NE(child, -1);
  ASSERT_TRUE(waitFor(base + ".ready"));
  fs::remove(base + ".ready");

  const ZibRun pack = runZib({"pack", "--force", base, file("a.png")});
  EXPECT_EQ(pack.status, 2);
  EXPECT_THAT(pack.err, HasSubstr("the cache is in use; nothing was changed"));
  EXPECT_EQ(cacheFiles(), old);
  {
    zib_api::LevelCacheWriter writer(path("c").c_str(), 1, false);
    const Bytes level(4 * 4 * 4, 9);
    zib_api::MipDataArray levels;
    levels.push_back(zib_api::MipData(level.data(), static_cast<unsigned>(level.size())));
    EXPECT_TRUE(writer.addTexture("n", 0, 4, 4, zib_api::FormatRGBA8, levels));
    EXPECT_FALSE(writer.commit());
    EXPECT_EQ(writer.failure(), zib_api::CacheStatus::InUse);
  }
  EXPECT_EQ(cacheFiles(), old);
  {
    zib_api::Writer writer(path("c").c_str(), false);
    writer.addMorvaPackage("p.mvpak", "archive", 7);
    writer.addMorvaImageInput("grain", zib_api::MipData("image", 5));
    EXPECT_FALSE(writer.commit());
    EXPECT_EQ(writer.failure(), zib_api::CacheStatus::InUse);
  }
  EXPECT_EQ(cacheFiles(), old);

  writeFileBytes(base + ".done", {});
  int exitCode = -1;
  ASSERT_EQ(_cwait(&exitCode, child, 0), child);
  EXPECT_EQ(exitCode, 0);
  fs::remove(base + ".done");

  ASSERT_EQ(runZib({"pack", "--force", base, file("a.png")}).status, 0);
  zib_api::Reader reader(path("c").c_str());
  EXPECT_EQ(reader.textureCount(), 1u);
#endif
}

}  // namespace
}  // namespace zib_test
