#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/cache_builder.h"
#include "support/fault_file_system.h"
#include "support/reader_cache.h"
#include "support/scoped_file_system.h"
#include "support/status_printer.h"
#include "support/temp_dir.h"

namespace {

using zib_api::CacheStatus;

class ReaderOpenStatusTest : public zib_test::TempDirTest {
 protected:
  std::filesystem::path header() const { return dir() / "cache.hdr.zib"; }
  void writeCache() {
    zib_test::CacheBuilder cache(path("cache"), 1, 0);
    cache.addRawTexture("tex", 4, 4, zib_test::halvingChain(4, 4, 3));
    ASSERT_TRUE(cache.write(zib_test::WrittenDataFiles::WithBytes));
  }
};

// A host tells a missing, a damaged and an empty cache apart.
TEST_F(ReaderOpenStatusTest, SaysWhyNoCacheWasOpened) {
  const struct {
    const char* what;
    std::function<void()> make;
    std::string base;
    CacheStatus expected;
    unsigned int textures;
  } cases[] = {
      {"nothing at the base", [] {}, "cache", CacheStatus::NoHeader, 0},
      {"a folder that does not exist", [] {}, "absent/cache", CacheStatus::NoHeader, 0},
      {"a base below a plain file", [&] { zib_test::writeFileBytes(dir() / "plain", {1}); },
       "plain/cache", CacheStatus::NoHeader, 0},
      {"an empty header", [&] { zib_test::writeFileBytes(header(), {}); }, "cache",
       CacheStatus::NotACache, 0},
      {"text where the header goes",
       [&] {
         zib_test::writeFileBytes(header(), {'n', 'o', 't', ' ', 'a', ' ', 'c'});
       },
       "cache", CacheStatus::NotACache, 0},
      {"a header cut inside its texture table",
       [&] {
         writeCache();
         auto bytes = zib_test::readFileBytes(header());
         bytes.resize(bytes.size() / 2);
         zib_test::writeFileBytes(header(), bytes);
       },
       "cache", CacheStatus::NotACache, 0},
#ifndef _WIN32
      {"a folder where the header goes", [&] { std::filesystem::create_directory(header()); },
       "cache", CacheStatus::NotACache, 0},
#endif
      {"a cache of no textures", [&] { zib_api::Writer(path("cache").c_str(), false); }, "cache",
       CacheStatus::Ok, 0},
      {"a cache", [&] { writeCache(); }, "cache", CacheStatus::Ok, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir());
    std::filesystem::create_directories(dir());
    c.make();
    {
      zib_api::Reader reader(path(c.base).c_str());
      EXPECT_EQ(reader.openStatus(), c.expected);
      EXPECT_EQ(reader.textureCount(), c.textures);
    }
  }
}

// Faults a status query does not show: the open of the header itself is refused.
TEST_F(ReaderOpenStatusTest, AHeaderThatCannotBeReadSaysWhy) {
  writeCache();
  const struct {
    int error;
    CacheStatus expected;
  } cases[] = {{EACCES, CacheStatus::NoPermission},
               {EIO, CacheStatus::IoError},
               {ENOENT, CacheStatus::NoHeader}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    zib_test::FaultFileSystem faults;
    faults.setOpenError(c.error);
    faults.failWhen([](const std::string& operation, const std::string& leaf) {
      return operation == "openread" && leaf == "cache.hdr.zib";
    });
    zib_test::ScopedFileSystem scoped(faults);
    zib_api::Reader reader(path("cache").c_str());
    EXPECT_EQ(reader.openStatus(), c.expected);
    EXPECT_EQ(reader.textureCount(), 0u);
  }
}

// The header read is not the one at the base any more: a writer replaced the cache.
TEST_F(ReaderOpenStatusTest, AHeaderReplacedDuringTheOpenSaysRebuilt) {
  writeCache();
  zib_test::FaultFileSystem faults;
  int headerQueries = 0;
  faults.failWhen([&](const std::string& operation, const std::string& leaf) {
    return operation == "identify" && leaf == "cache.hdr.zib" && ++headerQueries == 2;
  });
  zib_test::ScopedFileSystem scoped(faults);
  zib_api::Reader reader(path("cache").c_str());
  EXPECT_EQ(reader.openStatus(), CacheStatus::Rebuilt);
  EXPECT_EQ(reader.textureCount(), 0u);
}

}  // namespace
