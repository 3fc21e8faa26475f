// Paths and names beyond ASCII, and names Windows keeps for devices: the tool's paths are
// UTF-8 on every system, so these behave alike everywhere (on Windows they also take the wide
// command line, folder walks and opens).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cache_builder.h"
#include "support/temp_dir.h"
#include "tools/png_fixtures.h"
#include "tools/tool_fixtures.h"
#include "tools/tool_process.h"
#include "zib/files/wide_path.h"

namespace zib_test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class UnicodePathTest : public TempDirTest {
 protected:
  void writePng(const std::string& name, std::uint32_t seed) {
    const fs::path where = zib_tool::fsPath(file(name));
    fs::create_directories(where.parent_path());
    writeFileBytes(where, pngFile(4, 4, 8, 6, seededBytes(64, seed)));
  }

  std::vector<std::string> names(const std::string& base) const {
    zib_api::Reader reader(path(base).c_str());
    std::vector<std::string> found;
    for (unsigned int i = 0; i < reader.textureCount(); ++i) found.push_back(reader.textureName(i));
    return found;
  }

  // Every file below the test's folder, as UTF-8 paths relative to it.
  std::vector<std::string> filesUnder(const std::string& folder) const {
    std::vector<std::string> found;
    const fs::path top = zib_tool::fsPath(file(folder));
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      if (entry.is_regular_file()) {
        found.push_back(zib_tool::genericToolPath(entry.path().lexically_relative(top)));
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }
};

TEST_F(UnicodePathTest, FoldersFilesAndCachesOfAnyNameArePackedAndShownAsTheyAre) {
  writePng("tree/ünï/ök.png", 1);
  writePng("tree/jp/日本.png", 2);
  fs::create_directory(zib_tool::fsPath(file("cachés")));

  ZibRun run = runZib({"pack", file("cachés/c"), file("tree")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(names("cachés/c"), ElementsAre("jp/日本.png", "ünï/ök.png"));
  EXPECT_THAT(run.out, HasSubstr("cachés"));

  run = runZib({"pack", file("c"), file("tree/jp/日本.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(names("c"), ElementsAre("日本.png"));

  run = runZib({"info", file("cachés/c")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("cachés"));
  EXPECT_THAT(run.out, HasSubstr("ünï/ök.png"));
  EXPECT_THAT(run.out, Not(HasSubstr("\\x")));

  ASSERT_EQ(runZib({"extract", file("cachés/c"), file("out")}).status, 0);
  EXPECT_THAT(filesUnder("out"), ElementsAre("jp/日本.png.level0.bin", "jp/日本.png.level1.bin",
                                             "jp/日本.png.level2.bin", "ünï/ök.png.level0.bin",
                                             "ünï/ök.png.level1.bin", "ünï/ök.png.level2.bin"));
  ASSERT_EQ(
      runZib({"get", file("cachés/c"), "ünï/ök.png", "--level", "0", "-o", file("ü.bin")}).status,
      0);
  EXPECT_EQ(readFileBytes(zib_tool::fsPath(file("ü.bin"))).size(), 64u);
}

TEST_F(UnicodePathTest, TexturesNamedLikeDevicesAreExtractedUnderEscapedNames) {
  CacheBuilder cache(path("c"));
  for (const char* name : {"CON.png", "aux.txt", "nul", "sub/COM1.dds", "lpt3"}) {
    cache.addTexture(name, 1, 1, {Bytes(4, 1)});
  }
  ASSERT_TRUE(cache.write());
  const ZibRun run = runZib({"extract", file("c"), file("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(filesUnder("out"),
              ElementsAre("%43ON.png.level0.bin", "%61ux.txt.level0.bin", "%6Cpt3.level0.bin",
                          "%6Eul.level0.bin", "sub/%43OM1.dds.level0.bin"));
  EXPECT_EQ(readFileBytes(zib_tool::fsPath(file("out/%43ON.png.level0.bin"))), Bytes(4, 1));
}

TEST_F(UnicodePathTest, ABaseThatNamesAFolderIsRefusedBeforeAnythingIsWritten) {
  writePng("in.png", 1);
  fs::create_directory(dir() / "tree");
  std::vector<std::string> folders = {file("tree") + "/"};
#if defined(_WIN32)
  folders.push_back(file("tree") + "\\");
#endif
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"pack", folder, file("in.png")},
          {"info", folder},
          {"verify", folder},
          {"get", folder, "in.png", "--level", "0", "-o", file("x")}}) {
      const ZibRun run = runZib(args);
      EXPECT_EQ(run.status, 2);
      EXPECT_THAT(linesOf(run.err), ElementsAre(HasSubstr("names a folder, not a cache")));
    }
  }
  EXPECT_TRUE(fs::is_empty(dir() / "tree"));
}

TEST_F(UnicodePathTest, TheCommandLineCarriesNamesNoCodePageHolds) {
  if (!runsCommandLines()) GTEST_SKIP() << "the tool cannot be started as a process here";
  writePng("jp/日本.png", 3);
  writePng("ünï/ök.png", 4);
  EXPECT_EQ(runCommandLine({"pack", file("c"), file("jp/日本.png"), file("ünï"), "--quiet"}), 0);
  EXPECT_THAT(names("c"), ElementsAre("jp/日本.png", "ünï/ök.png"));
}

TEST(Utf8TextTest, WideTextBecomesUtf8AndBackAgain) {
  const std::wstring wide = L"caf\u00e9 \u65e5\u672c \U0001F600";
  const std::string utf8 = "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80";
  EXPECT_EQ(zib_tool::utf8Text(wide), utf8);
  std::wstring back;
  ASSERT_TRUE(zib_tool::widenPath(utf8, back));
  EXPECT_EQ(back, wide);
  // What no UTF-8 holds: a lone surrogate on Windows, a value past U+10FFFF elsewhere.
  const std::wstring lone(1, static_cast<wchar_t>(sizeof(wchar_t) == 2 ? 0xD800 : 0x110000));
  EXPECT_EQ(zib_tool::utf8Text(lone), "\xef\xbf\xbd");
  EXPECT_FALSE(zib_tool::widenPath(std::string("a\0b", 3), back));
  EXPECT_FALSE(zib_tool::widenPath("\xff", back));
}

}  // namespace
}  // namespace zib_test
