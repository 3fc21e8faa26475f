// Someone who can write in the cache's folder plants links and files at the names writers
// use. No writer follows a link, writes into or removes what it did not make: the targets
// stay as they were, and so does what was planted.
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_dir.h"
#include "tools/tool_fixtures.h"
#include "zib/images/png_io.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace zib_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const Bytes kPrecious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};

struct Writing {
  const char* what;
  // Builds a cache at base; whether one is in place, as the writer reports it (the Writer,
  // which reports nothing, by its header).
  std::function<bool(const fs::path& base)> build;
  // The data files it numbers.
  std::uint32_t dataFiles;
};

class PlantedFilesTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(dir() / "cache");
    fs::create_directories(dir() / "outside");
    writeFileBytes(dir() / "outside" / "target", kPrecious);
    zib_tool::PixelImage image{4, 4, Bytes(4 * 4 * 4, 0x5A)};
    Bytes png;
    std::string problem;
    ASSERT_TRUE(zib_tool::encodePng(image, zib_tool::PngLayout::Rgba, png, problem));
    writeFileBytes(dir() / "input.png", png);
  }

  std::vector<Writing> writers() const {
    const std::string input = file("input.png");
    return {
        {"Writer",
         [](const fs::path& base) {
           {
             zib_api::Writer writer(base.wstring().c_str(), false);
             writer.addMorvaPackage("p.mvpak", "archive", 7);
             writer.addMorvaImageInput("grain", zib_api::MipData("image", 5));
           }
           return fs::is_regular_file(fs::symlink_status(base.string() + ".hdr.zib"));
         },
         1},
        {"LevelCacheWriter",
         [](const fs::path& base) {
           zib_api::LevelCacheWriter writer(base.wstring().c_str(), 2, true);
           const Bytes level(4 * 4 * 4, 7);
           zib_api::MipDataArray levels;
           levels.push_back(zib_api::MipData(level.data(), static_cast<unsigned>(level.size())));
           writer.addTexture("t", 0, 4, 4, zib_api::FormatRGBA8, levels);
           return writer.commit();
         },
         2},
        {"zib pack",
         [input](const fs::path& base) {
           return runZib({"pack", "--force", "--data-files", "2", base.string(), input}).status ==
                  0;
         },
         2},
    };
  }
};

// What is planted: its kind, and how to check afterwards that it is unchanged.
struct Plant {
  const char* what;
  std::function<bool(const fs::path& at, const fs::path& outside)> make;
  std::function<bool(const fs::path& at, const fs::path& outside)> unchanged;
};

std::vector<Plant> plants() {
  std::vector<Plant> all = {
      {"link to a file outside",
       [](const fs::path& at, const fs::path& outside) {
         std::error_code refused;
         fs::create_symlink(outside / "target", at, refused);
         return !refused;
       },
       [](const fs::path& at, const fs::path& outside) {
         return fs::is_symlink(at) && fs::read_symlink(at) == outside / "target" &&
                readFileBytes(outside / "target") == kPrecious;
       }},
      {"link to nothing",
       [](const fs::path& at, const fs::path& outside) {
         std::error_code refused;
         fs::create_symlink(outside / "absent", at, refused);
         return !refused;
       },
       [](const fs::path& at, const fs::path& outside) {
         return fs::is_symlink(at) && !fs::exists(outside / "absent");
       }},
      {"folder", [](const fs::path& at, const fs::path&) { return fs::create_directory(at); },
       [](const fs::path& at, const fs::path&) {
         return fs::is_directory(at) && fs::is_empty(at);
       }},
  };
#if !defined(_WIN32)
  all.push_back(
      {"FIFO", [](const fs::path& at, const fs::path&) { return ::mkfifo(at.c_str(), 0644) == 0; },
       [](const fs::path& at, const fs::path&) {
         return fs::status(at).type() == fs::file_type::fifo;
       }});
#endif
  return all;
}

// Every name a writer uses, planted in turn with every kind. A name the writer must have for
// its cache refuses the build with the old cache (none here) unchanged; the old fixed name of
// the header's temporary is no name of any writer now, and a data file past a writer's count
// is none of its files.
TEST_F(PlantedFilesTest, NoWriterFollowsChangesOrRemovesWhatWasPlantedAtItsNames) {
  const fs::path base = dir() / "cache" / "c";
  const std::string names[] = {"c.hdr.zib", "c.lock.zib", "c.0.data.zib", "c.1.data.zib",
                               "c.hdr.zib.tmp"};
  int planted = 0;
  for (const Writing& writing : writers()) {
    for (const Plant& plant : plants()) {
      for (const std::string& name : names) {
        SCOPED_TRACE(std::string(writing.what) + ", " + plant.what + " at " + name);
        fs::remove_all(dir() / "cache");
        fs::create_directories(dir() / "cache");
        const fs::path at = dir() / "cache" / name;
        if (!plant.make(at, dir() / "outside")) continue;  // no symbolic links on this system
        ++planted;
        const bool usesName = name == "c.hdr.zib" || name == "c.lock.zib" ||
                              name == "c.0.data.zib" ||
                              (name == "c.1.data.zib" && writing.dataFiles > 1);
        const bool built = writing.build(base);
        EXPECT_TRUE(plant.unchanged(at, dir() / "outside"));
        EXPECT_EQ(readFileBytes(dir() / "outside" / "target"), kPrecious);
        EXPECT_EQ(fs::is_regular_file(fs::symlink_status(dir() / "cache" / "c.hdr.zib")),
                  !usesName);
        EXPECT_EQ(built, !usesName);
        // Nothing is left under a temporary name, and the lock went with its writer.
        for (const auto& entry : fs::directory_iterator(dir() / "cache")) {
          const std::string left = entry.path().filename().string();
          EXPECT_TRUE(left == name || left.find(".partial") == std::string::npos) << left;
          EXPECT_TRUE(left == name || left != "c.lock.zib") << left;
        }
      }
    }
  }
  EXPECT_GT(planted, 0);
}

// The lock file is always empty: a file with content at its name is someone's, not a lock a
// killed writer left. It is refused and left as it is, and so is the old cache.
TEST_F(PlantedFilesTest, AFileWithContentAtTheLocksNameIsRefusedAndKept) {
  const fs::path base = dir() / "cache" / "c";
  for (const Writing& writing : writers()) {
    SCOPED_TRACE(writing.what);
    fs::remove_all(dir() / "cache");
    fs::create_directories(dir() / "cache");
    writeFileBytes(dir() / "cache" / "c.lock.zib", kPrecious);
    EXPECT_FALSE(writing.build(base));
    EXPECT_EQ(readFileBytes(dir() / "cache" / "c.lock.zib"), kPrecious);
    EXPECT_FALSE(fs::exists(dir() / "cache" / "c.hdr.zib"));
  }
}

}  // namespace
}  // namespace zib_test
