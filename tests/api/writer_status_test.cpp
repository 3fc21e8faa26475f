#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/fault_file_system.h"
#include "support/reader_cache.h"
#include "support/scoped_file_system.h"
#include "support/status_printer.h"
#include "support/temp_dir.h"

namespace {

using zib_api::CacheStatus;

class WriterStatusTest : public zib_test::TempDirTest {};

TEST_F(WriterStatusTest, EveryRefusedAddSaysWhy) {
  zib_api::Writer writer(path("c").c_str(), false);
  const char archive[] = "archive";
  zib_api::MipDataArray mips;
  mips.push_back(zib_api::MipData(nullptr, 16));
  const struct {
    const char* what;
    std::function<bool()> call;
    CacheStatus expected;
  } calls[] = {
      {"a package", [&] { return writer.addMorvaPackage("p", archive, sizeof archive); },
       CacheStatus::Ok},
      {"the package again", [&] { return writer.addMorvaPackage("p", archive, sizeof archive); },
       CacheStatus::DuplicateName},
      {"an empty package", [&] { return writer.addMorvaPackage("q", archive, 0); },
       CacheStatus::EmptyData},
      {"an instance", [&] { return writer.addMorvaInstance("i", "p", "x=1"); }, CacheStatus::Ok},
      {"the instance again", [&] { return writer.addMorvaInstance("i", "p", "x=2"); },
       CacheStatus::DuplicateName},
      {"an empty instance", [&] { return writer.addMorvaInstance("j", "p", ""); },
       CacheStatus::EmptyData},
      {"an image input",
       [&] { return writer.addMorvaImageInput("g", zib_api::MipData(archive, 4)); },
       CacheStatus::Ok},
      {"a texture",
       [&] { return writer.addTexture("t", 0, 4, 4, zib_api::FormatR8, mips, "i", "p"); },
       CacheStatus::Ok},
      {"the texture again",
       [&] { return writer.addTexture("t", 0, 4, 4, zib_api::FormatR8, mips, "i", "p"); },
       CacheStatus::DuplicateName},
      {"another texture",
       [&] { return writer.addTexture("u", 0, 4, 4, zib_api::FormatR8, mips, "i", "p"); },
       CacheStatus::Ok},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.expected == CacheStatus::Ok);
    EXPECT_EQ(writer.failure(), c.expected);
  }

  EXPECT_TRUE(writer.commit());
  EXPECT_EQ(writer.failure(), CacheStatus::Ok);
  EXPECT_FALSE(writer.commit());
  EXPECT_EQ(writer.failure(), CacheStatus::Finished);
  zib_api::Reader reader(path("c").c_str());
  EXPECT_EQ(reader.textureCount(), 2u);
}

// A commit that another writer's lock refuses says so, and writes no header.
TEST_F(WriterStatusTest, ACommitRefusedByAnotherWritersLockAnswersLocked) {
  zib_api::LevelCacheWriter holder(path("c").c_str(), 1, false);
  ASSERT_EQ(holder.failure(), CacheStatus::Ok);
  {
    zib_api::Writer writer(path("c").c_str(), false);
    EXPECT_FALSE(writer.commit());
    EXPECT_EQ(writer.failure(), CacheStatus::Locked);
  }
  EXPECT_FALSE(std::filesystem::exists(dir() / "c.hdr.zib"));
}

TEST_F(WriterStatusTest, ABlobThatDoesNotFitTheDiskAnswersNoSpace) {
  const std::vector<std::uint8_t> image(64, 7);
  zib_test::FaultFileSystem faults(16);
  zib_test::ScopedFileSystem scoped(faults);
  zib_api::Writer writer(path("c").c_str(), false);
  EXPECT_TRUE(writer.addMorvaImageInput("g", zib_api::MipData(image.data(), 64)));
  EXPECT_FALSE(writer.commit());
  EXPECT_EQ(writer.failure(), CacheStatus::NoSpace);
}

#ifndef _WIN32
// What someone else planted at the header's name is left alone, and the commit says why.
TEST_F(WriterStatusTest, ALinkAtTheHeadersNameAnswersForeignFile) {
  zib_test::writeFileBytes(dir() / "precious", {1, 2, 3});
  std::filesystem::create_symlink(dir() / "precious", dir() / "c.hdr.zib");
  const std::vector<std::uint8_t> image(8, 7);
  {
    zib_api::Writer writer(path("c").c_str(), false);
    writer.addMorvaImageInput("g", zib_api::MipData(image.data(), 8));
    EXPECT_FALSE(writer.commit());
    EXPECT_EQ(writer.failure(), CacheStatus::ForeignFile);
  }
  EXPECT_EQ(zib_test::readFileBytes(dir() / "precious"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(std::filesystem::is_symlink(dir() / "c.hdr.zib"));
}
#endif

}  // namespace
