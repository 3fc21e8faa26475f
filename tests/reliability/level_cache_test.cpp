// A LevelCacheWriter building cache B over a committed cache A, ended by SIGKILL after each
// of its file operations in turn and at random moments, and made to fail at each of them:
// a fresh Reader then sees no header, A whole, or B whole; never a header with the bytes of
// another cache. Two writers at one base: the second is refused and changes nothing.
#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "reliability/cache_model.h"
#include "reliability/process.h"
#include "reliability/reader_check.h"
#include "reliability/sweep.h"
#include "reliability/writer_script.h"
#include "support/fault_file_system.h"
#include "support/scoped_file_system.h"
#include "writer/cache_lock.h"

namespace {

using zib_test::FaultFileSystem;
using zib_test::Left;
using zib_test::StoredCache;

// cache.hdr.zib or cache.N.data.zib.
bool isCacheFile(const std::string& name) {
  if (name == "cache.hdr.zib") return true;
  const std::string suffix = ".data.zib";
  // The 6 is the length of "cache.", which the caller has already matched. The suffix has 9
  // characters, so a name needs at least 16 to leave room for a number; "cache.data.zib" has 14
  // and is turned down.
  if (name.size() <= 6 + suffix.size() ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  // For "cache.12.data.zib" this cuts out "12". A name such as "cache.1x.data.zib" is no cache
  // file, because of the x.
  const std::string number = name.substr(6, name.size() - 6 - suffix.size());
  return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

class LevelCacheTest : public zib_test::SweepTest {
 protected:
  void SetUp() override {
    SweepTest::SetUp();
    base = path("cache");
    // B is only a model to compare with: its files are never written, and its base differs from
    // the one under test.
    a.emplace(base, 2, 3, 1);
    // B's textures, named and coloured apart from A's; its levels go in through the writer.
    b.emplace(path("model"), 3, 2, 2);
    for (const StoredCache::Level& level : b->levels()) {
      // These are pointers into b's levels, so b must stay as it is for as long as textures is
      // used.
      textures[level.texture].push_back(&level);
    }
  }

  void restoreA() {
    // Removing first matters because a build of B may have left data files under names that A does
    // not overwrite.
    zib_test::removeCacheFiles(base);
    zib_test::writeFiles(a->files());
  }

  // Writes B at the base; the result of commit().
  bool buildB(bool encode) {
    // The writer is destroyed on return, after a failed addTexture without any commit. Callers
    // therefore look at the disk only once its cleanup is done.
    zib_api::LevelCacheWriter writer(base.c_str(), 3, encode);
    // The map yields the names in sorted order, so each build adds its textures in the same order;
    // the sweeps rely on operation k meaning the same step every time.
    for (const auto& [name, levels] : textures) {
      zib_api::MipDataArray mips;
      for (const StoredCache::Level* level : levels) {
        mips.push_back(
            zib_api::MipData(level->bytes.data(), static_cast<unsigned>(level->bytes.size())));
      }
      if (!writer.addTexture(name.c_str(), 0, 16, 16, zib_api::FormatR8, mips)) return false;
    }
    return writer.commit();
  }

  // Files of the base other than the cache's own: temporaries, and the lock unless allowed.
  std::vector<std::string> strayFiles(bool lockAllowed = false) const {
    std::vector<std::string> stray;
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("cache.", 0) != 0) continue;
      if (isCacheFile(name)) continue;
      if (lockAllowed && name == "cache.lock.zib") continue;
      stray.push_back(name);
    }
    return stray;
  }

  // What a fresh reader shows; empty when that is allowed.
  std::string checkCache() {
    const Left left = zib_test::whatIsLeft(base, a->files());
    zib_api::Reader reader(base.c_str());
    const zib_test::FetchTally fromA = zib_test::fetchEveryLevel(reader, *a);
    const zib_test::FetchTally fromB = zib_test::fetchEveryLevel(reader, *b);
    // Wrong bytes are an error whatever header is on disk, so this comes before the cases.
    if (fromA.wrong + fromB.wrong != 0) return "a level came back with other bytes";
    switch (left) {
      case Left::None:
        return fromA.delivered + fromB.delivered == 0 ? "" : "levels without a header";
      case Left::Previous:
        // Whole means every level of A and none of B; a mixture fails even if each delivered level
        // is correct.
        return fromA.all(a->levels().size()) && fromB.delivered == 0 ? "" : "A is not whole";
      case Left::New:
        return fromB.all(b->levels().size()) && fromA.delivered == 0 ? "" : "B is not whole";
    }
    return "";
  }

  std::wstring base;
  std::optional<StoredCache> a;
  std::optional<StoredCache> b;
  std::map<std::string, std::vector<const StoredCache::Level*>> textures;
};

TEST_F(LevelCacheTest, ReplacesTheCacheWholeAndLeavesNothingElse) {
  for (const bool encode : {false, true}) {
    restoreA();
    ASSERT_TRUE(buildB(encode));
    EXPECT_EQ(zib_test::whatIsLeft(base, a->files()), Left::New);
    EXPECT_EQ(checkCache(), "");
    EXPECT_EQ(strayFiles(), std::vector<std::string>{});
  }
}

TEST_F(LevelCacheTest, FailingAnyFileOperationLeavesAOrNoCacheOrBWhole) {
  restoreA();
  bool built = false;
  const std::uint64_t operations = zib_test::countFileOperations([&] { built = buildB(true); });
  ASSERT_TRUE(built);
  ASSERT_GT(operations, 20u);
  FaultFileSystem faults;
  std::map<Left, int> left;
  for (const bool fromThenOn : {false, true}) {
    for (std::uint64_t k = 1; k <= operations; ++k) {
      restoreA();
      bool committed = false;
      {
        zib_test::ScopedFileSystem scope(faults);
        zib_test::MutedConsole muted;
        faults.reset();
        faults.failAt(k, fromThenOn);
        committed = buildB(true);
        faults.lift();
      }
      const Left now = zib_test::whatIsLeft(base, a->files());
      ++left[now];
      EXPECT_EQ(checkCache(), "") << "operation " << k;
      if (committed) {
        EXPECT_EQ(now, Left::New) << "operation " << k;
      }
      // A failed removal of the lock leaves it, unlocked; with every later operation failing,
      // temporaries stay too. A failed removal of an old file moved aside leaves it under its
      // temporary name, which the next writer to take the lock removes.
      if (!fromThenOn) {
        TextureCache::CacheLock(base).acquire();
        EXPECT_EQ(strayFiles(true), std::vector<std::string>{}) << "operation " << k;
      }
      if (HasFailure()) return;
    }
  }
  std::printf("%llu file operations failed in turn: %d left A, %d no cache, %d B\n",
              static_cast<unsigned long long>(operations), left[Left::Previous], left[Left::None],
              left[Left::New]);
}

TEST_F(LevelCacheTest, KilledAfterEveryFileOperationOrAtRandomMoments) {
  if (!zib_test::ChildProcess::supported()) GTEST_SKIP() << "needs fork (POSIX)";
  restoreA();
  bool built = false;
  // Counted without encoding, like the kills by operation; the random kills further down build
  // with encoding and are timed for that.
  const std::uint64_t operations = zib_test::countFileOperations([&] { built = buildB(false); });
  ASSERT_TRUE(built);
  std::map<Left, int> left;
  // The loop ends at the last operation, so every child must die; with k = 1 it dies before
  // touching any file.
  for (std::uint64_t k = 1; k <= operations; ++k) {
    restoreA();
    const auto outcome = zib_test::runKilledBeforeFileOperation(k, [&] { buildB(false); });
    EXPECT_TRUE(outcome.killed) << "k " << k;
    ++left[zib_test::whatIsLeft(base, a->files())];
    EXPECT_EQ(checkCache(), "") << "killed before operation " << k;
    if (HasFailure()) return;
  }

  // Text that is not a number gives 0, which skips the random kills.
  const int kills = std::getenv("ZIB_KILLS") != nullptr ? std::atoi(std::getenv("ZIB_KILLS")) : 60;
  std::chrono::microseconds whole = std::chrono::microseconds::max();
  for (int i = 0; i < 3; ++i) {
    restoreA();
    // The shortest of three lifetimes is the upper limit, so that most random moments fall within
    // a build.
    whole = std::min(whole, zib_test::ChildProcess::run([&] { buildB(true); }).lived);
  }
  // The fixed seed repeats the delays, but not the exact point in the build each one hits.
  std::mt19937 random(20261225);
  for (int i = 0; i < kills; ++i) {
    restoreA();
    const std::chrono::microseconds after(
        std::uniform_int_distribution<long long>(0, whole.count())(random));
    // The outcome is not checked, because a child may finish before its delay is over; it then has
    // to leave an allowed state like the others.
    zib_test::ChildProcess::run([&] { buildB(true); }, after);
    ++left[zib_test::whatIsLeft(base, a->files())];
    EXPECT_EQ(checkCache(), "") << "killed after " << after.count() << " us";
    if (HasFailure()) return;
  }
  // Whatever a kill left behind, the next writer takes the base over.
  ASSERT_TRUE(buildB(false));
  EXPECT_EQ(checkCache(), "");
  std::printf("%llu + %d kills: %d left A, %d no cache, %d B\n",
              static_cast<unsigned long long>(operations), kills, left[Left::Previous],
              left[Left::None], left[Left::New]);
}

TEST_F(LevelCacheTest, ASecondWriterAtTheBaseIsRefusedAndChangesNothing) {
  restoreA();
  {
    zib_api::LevelCacheWriter first(base.c_str(), 1, false);
    const std::vector<char> bytes(16, 'x');
    zib_api::MipDataArray mips;
    // One byte per texel, 4 x 4, makes the 16 bytes passed here.
    mips.push_back(zib_api::MipData(bytes.data(), 16));
    {
      // The first writer has added nothing yet, so holding the base does not depend on having
      // written. This one is also destroyed while the first lives, which must not release the
      // first one's hold.
      zib_api::LevelCacheWriter second(base.c_str(), 1, false);
      EXPECT_FALSE(second.addTexture("t", 0, 4, 4, zib_api::FormatR8, mips));
      EXPECT_FALSE(second.commit());
    }
    {
      zib_test::MutedConsole muted;
      // The other writer class has to respect the same hold. It reports no result here, so the
      // disk is checked after its destructor has run.
      zib_api::Writer writer(base.c_str(), false);
      writer.addMorvaImageInput("image", zib_api::MipData(bytes.data(), 16));
    }
    EXPECT_EQ(zib_test::whatIsLeft(base, a->files()), Left::Previous);
    EXPECT_EQ(checkCache(), "");
    EXPECT_TRUE(first.addTexture("t", 0, 4, 4, zib_api::FormatR8, mips));
    // The refused writers must not have spoiled the first one's work.
    EXPECT_TRUE(first.commit());
  }
  zib_api::Reader reader(base.c_str());
  // One texture shows that the commit replaced A and added nothing to it.
  EXPECT_EQ(reader.textureCount(), 1u);
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

}  // namespace
