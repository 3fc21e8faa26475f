// A cache on disk is whole or absent: whatever fails while a writer works, every entry of a
// committed header points at the bytes it describes, and an earlier header never outlives
// the data it indexed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "storage/file_pool.h"
#include "support/allocators.h"
#include "support/fault_file_system.h"
#include "support/file_pool_peer.h"
#include "support/new_countdown.h"
#include "support/scoped_file_system.h"
#include "support/writer_engine_peer.h"
#include "support/writer_test_fixture.h"
#include "writer/writer_engine.h"

namespace zib_test {
namespace {

using TextureCache::PooledFile;
using TextureCache::TextureEntry;
using TextureCache::platform::StreamMode;
using TextureCache::WriterEngine;
using Peer = TextureCache::WriterEngineTestPeer;
using ::testing::HasSubstr;

const std::vector<std::uint8_t> kOldHeader = {0x02, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

std::string compressible(const std::string& word) {
  std::string text;
  while (text.size() < 200) text += word + " ";
  return text;
}

// A small cache: an image input, two packages, instances attached, orphaned and resolved,
// and a texture on each instance. Every call's result is ignored: the sweeps below make any
// of them fail.
struct Scenario {
  const std::string image = "image bytes";
  const std::map<std::string, std::string> archives = {{"p", "archive of p"},
                                                       {"q", "archive of q"}};
  const std::map<std::string, std::string> texts = {
      {"a", compressible("alpha")}, {"b", compressible("bravo")}, {"o", compressible("orphan")}};
  // Texture name to the instance it names (each under its own package).
  const std::map<std::string, std::string> textureInstances = {
      {"ta", "a"}, {"tb", "b"}, {"to", "o"}};

  void addImage(WriterEngine& engine) const {
    engine.addMorvaImageInput("img", image.data(), static_cast<std::uint32_t>(image.size()));
  }
  void addPackage(WriterEngine& engine, const std::string& name) const {
    const std::string& archive = archives.at(name);
    engine.addMorvaPackage(name, archive.data(), static_cast<std::uint32_t>(archive.size()));
  }
  void addInstance(WriterEngine& engine, const std::string& name,
                   const std::string& package) const {
    const std::string& text = texts.at(name);
    engine.addMorvaInstance(name, package, text.data(), static_cast<std::uint32_t>(text.size()));
  }

  // The calls one by one, so that a sweep can let each of them throw.
  std::vector<std::function<void(WriterEngine&)>> steps() const {
    return {
        [this](WriterEngine& e) { addImage(e); },
        [this](WriterEngine& e) { addPackage(e, "p"); },
        [this](WriterEngine& e) { addInstance(e, "a", "p"); },
        [this](WriterEngine& e) { addInstance(e, "o", "q"); },
        [](WriterEngine& e) { e.addTexture("ta", TextureEntry{}, "a", "p"); },
        [](WriterEngine& e) { e.addTexture("to", TextureEntry{}, "o", "q"); },
        [this](WriterEngine& e) { addPackage(e, "q"); },
        [this](WriterEngine& e) { addInstance(e, "b", "q"); },
        [](WriterEngine& e) { e.addTexture("tb", TextureEntry{}, "b", "q"); },
    };
  }
  void run(WriterEngine& engine) const {
    for (const auto& step : steps()) step(engine);
  }
};

class WriterFaultsTest : public WriterCacheTest {
 protected:
  // Commit, with its reports kept off the test's output; gives what went to stderr.
  std::string destroy(std::unique_ptr<WriterEngine>& engine) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    engine.reset();
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
  }

  // The committed header, if any, agrees with the data file in every entry; what is there
  // is what the scenario handed over.
  std::optional<WireHeader> expectConsistentCache(const Scenario& scenario) {
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
    if (!std::filesystem::exists(headerFile())) return std::nullopt;
    const std::optional<WireHeader> parsed = parseHeader(readFileBytes(headerFile()));
    EXPECT_TRUE(parsed.has_value()) << "a header on disk is always complete";
    if (!parsed) return std::nullopt;
    const std::vector<std::uint8_t> bytes = data();
    expectEveryEntryPointsAtRealBytes(*parsed, bytes);
    std::vector<std::string> recordArchives;
    for (const WirePackage& package : parsed->packages) {
      std::vector<std::string> decoded;
      for (const WireBlob& entry : package.entries) {
        decoded.push_back(decodedBytes(bytes, entry).value_or("<missing>"));
      }
      if (!decoded.empty()) {
        EXPECT_TRUE(decoded[0] == scenario.archives.at("p") ||
                    decoded[0] == scenario.archives.at("q"))
            << decoded[0];
      }
      for (std::size_t e = 1; e < decoded.size(); ++e) {
        EXPECT_TRUE(std::any_of(scenario.texts.begin(), scenario.texts.end(),
                                [&](const auto& text) { return text.second == decoded[e]; }));
      }
      recordArchives.push_back(decoded.empty() ? "" : decoded[0]);
    }
    for (const WireImageInput& input : parsed->imageInputs) {
      if (input.blob == WireBlob{}) continue;
      EXPECT_EQ(decodedBytes(bytes, input.blob), scenario.image);
    }
    for (const WireTexture& texture : parsed->textures) {
      if (texture.instanceEntryIndex == -1) continue;
      SCOPED_TRACE(texture.name);
      const auto& entries = parsed->packages.at(texture.packageRecordIndex).entries;
      const auto position = static_cast<std::size_t>(texture.instanceEntryIndex);
      EXPECT_LT(position, entries.size());
      if (position >= entries.size()) continue;
      EXPECT_EQ(decodedBytes(bytes, entries[position]),
                scenario.texts.at(scenario.textureInstances.at(texture.name)));
    }
    return parsed;
  }
};

// The old data file is moved aside before anything of the old cache goes. POSIX lets a file
// that another opener holds be renamed: the writer goes on, and the holder keeps the old
// bytes. Windows refuses it for a file held without delete sharing (as every Reader holds
// its data files): the writer then changes nothing and publishes no header.
TEST_F(WriterFaultsTest, DataFileHeldByAnotherOpenerIsReplacedOnlyWhereTheSystemAllowsIt) {
  for (const bool holderReads : {true, false}) {
    SCOPED_TRACE(holderReads ? "held for reading" : "held for writing");
    writeFileBytes(headerFile(), kOldHeader);
    const std::vector<std::uint8_t> heldBytes = {'h', 'e', 'l', 'd'};
    writeFileBytes(dataFile(), heldBytes);
    int error = 0;
    auto holder = TextureCache::platform::nativeFileSystem().open(
        dataFile().wstring(), holderReads ? StreamMode::Read : StreamMode::Append, error);
    ASSERT_NE(holder, nullptr);
    auto engine = std::make_unique<WriterEngine>(base());
    Scenario().run(*engine);
#if defined(_WIN32)
    EXPECT_EQ(engine->failure(), TextureCache::WriteFailure::InUse);
    destroy(engine);
    holder.reset();
    EXPECT_EQ(readFileBytes(headerFile()), kOldHeader);
    EXPECT_EQ(data(), heldBytes);
#else
    EXPECT_EQ(engine->failure(), TextureCache::WriteFailure::None);
    destroy(engine);
    std::uint64_t length = 0;
    ASSERT_TRUE(holder->length(length));
    EXPECT_EQ(length, heldBytes.size());
    holder.reset();
    const std::optional<WireHeader> committed = expectConsistentCache(Scenario());
    ASSERT_TRUE(committed.has_value());
    EXPECT_NE(committed->imageInputs.at(0).blob, WireBlob{});
#endif
    std::filesystem::remove(headerFile());
    std::filesystem::remove(dataFile());
  }
}

TEST_F(WriterFaultsTest, DataFileFreedBeforeCommitReceivesThePackagesFromOffsetZero) {
  auto engine = std::make_unique<WriterEngine>(base());
  {
    writeFileBytes(dataFile(), {'h', 'e', 'l', 'd'});
    PooledFile holder(dataFile().wstring(), true);
    testing::internal::CaptureStderr();
    Scenario().run(*engine);
    testing::internal::GetCapturedStderr();
  }
  destroy(engine);
  const std::optional<WireHeader> committed = expectConsistentCache(Scenario());
  ASSERT_TRUE(committed.has_value());
  ASSERT_EQ(committed->packages.size(), 2u);
#if defined(_WIN32)
  // The image input came while a Reader held the old file, which then could not be moved.
  EXPECT_EQ(committed->imageInputs[0].blob, WireBlob{});
  EXPECT_EQ(committed->packages[0].entries.at(0).offset, 0u);
#else
  EXPECT_EQ(committed->imageInputs[0].blob.offset, 0u);
#endif
  EXPECT_EQ(committed->packages[0].entries.size(), 2u);
  for (const WireTexture& texture : committed->textures) {
    EXPECT_NE(texture.instanceEntryIndex, -1) << texture.name;
  }
}

TEST_F(WriterFaultsTest, MissingFolderLeavesNothingBehind) {
  const std::filesystem::path folder = dir() / "missing";
  auto engine = std::make_unique<WriterEngine>((folder / "cache").wstring());
  testing::internal::CaptureStderr();
  Scenario().run(*engine);
  std::string console = testing::internal::GetCapturedStderr();
  console += destroy(engine);
  EXPECT_THAT(console, HasSubstr("Error while opening the file, errno:2\n"));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(WriterFaultsTest, FailedAppendLeavesOutTheBlobAndEverythingThatDependsOnIt) {
  // Appends to data file 0 in order: the image input, p's archive, a, q's archive, b, o.
  const struct {
    int failingAppend;
    bool imageStored;
    std::vector<std::size_t> entriesPerRecord;
    std::map<std::string, std::int32_t> instanceEntries;
  } cases[] = {
      {0, false, {2, 3}, {{"ta", 1}, {"tb", 1}, {"to", 2}}},
      {1, true, {0, 3}, {{"ta", -1}, {"tb", 1}, {"to", 2}}},
      {2, true, {1, 3}, {{"ta", -1}, {"tb", 1}, {"to", 2}}},
      {3, true, {2, 0}, {{"ta", 1}, {"tb", -1}, {"to", -1}}},
      {4, true, {2, 2}, {{"ta", 1}, {"tb", -1}, {"to", 1}}},
      {5, true, {2, 2}, {{"ta", 1}, {"tb", 1}, {"to", -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("append " + std::to_string(c.failingAppend) + " fails");
    std::filesystem::remove(headerFile());
    FaultFileSystem files;
    int appends = 0;
    files.failWhen([&](const std::string& operation, const std::string& leaf) {
      return operation == "append" && leaf == "cache.0.data.zib" && appends++ == c.failingAppend;
    });
    {
      ScopedFileSystem installed(files);
      auto engine = std::make_unique<WriterEngine>(base());
      Scenario().run(*engine);
      destroy(engine);
    }
    const std::optional<WireHeader> committed = expectConsistentCache(Scenario());
    ASSERT_TRUE(committed.has_value());
    EXPECT_EQ(committed->imageInputs.at(0).blob != WireBlob{}, c.imageStored);
    ASSERT_EQ(committed->packages.size(), 2u);
    EXPECT_EQ(committed->packages[0].entries.size(), c.entriesPerRecord[0]);
    EXPECT_EQ(committed->packages[1].entries.size(), c.entriesPerRecord[1]);
    for (const WireTexture& texture : committed->textures) {
      EXPECT_EQ(texture.instanceEntryIndex, c.instanceEntries.at(texture.name)) << texture.name;
    }
  }
}

TEST_F(WriterFaultsTest, DataAndHeaderReachStableStorageBeforeTheHeaderIsRenamedIntoPlace) {
  writeFileBytes(headerFile(), kOldHeader);
  FaultFileSystem files;
  files.setLogging(true);
  {
    ScopedFileSystem installed(files);
    auto engine = std::make_unique<WriterEngine>(base());
    Scenario().run(*engine);
    destroy(engine);
  }
  std::vector<std::string> log = files.log();
  for (std::string& line : log) line = withoutTokens(line);
  const auto at = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) - log.begin();
  };
  const auto last = [&](const std::string& line) {
    return log.rend() - std::find(log.rbegin(), log.rend(), line) - 1;
  };
  const auto size = static_cast<std::ptrdiff_t>(log.size());
  const std::string temporary = "cache.hdr.zib.TOKEN.partial";
  ASSERT_LT(at("rename " + temporary + " cache.hdr.zib"), size) << ::testing::PrintToString(log);
  EXPECT_EQ(std::count(log.begin(), log.end(), "sync cache.0.data.zib"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "sync " + temporary), 1);
  // The stale header goes, durably, before data file 0 is created anew.
  EXPECT_LT(at("rename cache.hdr.zib " + temporary), at("create cache.0.data.zib"));
  EXPECT_LT(at("syncdir cache.hdr.zib"), at("create cache.0.data.zib"));
  EXPECT_LT(last("append cache.0.data.zib"), at("sync cache.0.data.zib"));
  EXPECT_LT(at("sync cache.0.data.zib"), at("create " + temporary));
  EXPECT_LT(last("append " + temporary), at("sync " + temporary));
  EXPECT_LT(at("sync " + temporary), at("rename " + temporary + " cache.hdr.zib"));
  EXPECT_LT(at("rename " + temporary + " cache.hdr.zib"), last("syncdir cache.hdr.zib"));
  expectConsistentCache(Scenario());
}

TEST_F(WriterFaultsTest, HeaderIsNotPublishedUnlessEverythingItDescribesIsOnDisk) {
  const struct {
    const char* what;
    std::string operation;
    std::string leaf;
    bool storesBlobs;
  } cases[] = {
      {"data file sync fails", "sync", "cache.0.data.zib", true},
      {"temporary header sync fails", "sync", "cache.hdr.zib.TOKEN.partial", true},
      {"temporary header cannot be created", "create", "cache.hdr.zib.TOKEN.partial", true},
      {"rename fails", "rename", "cache.hdr.zib.TOKEN.partial cache.hdr.zib", true},
      {"rename fails, nothing stored", "rename", "cache.hdr.zib.TOKEN.partial cache.hdr.zib",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFileBytes(headerFile(), kOldHeader);
    FaultFileSystem files;
    files.failWhen([&](const std::string& operation, const std::string& leaf) {
      return operation == c.operation && withoutTokens(leaf) == c.leaf;
    });
    {
      ScopedFileSystem installed(files);
      auto engine = std::make_unique<WriterEngine>(base());
      if (c.storesBlobs) {
        Scenario().run(*engine);
      } else {
        engine->addTexture("t", TextureEntry{}, "i", "p");
      }
      destroy(engine);
    }
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
    if (c.storesBlobs) {
      EXPECT_FALSE(std::filesystem::exists(headerFile()));
    } else {
      // Nothing of the old cache was touched, so it stays whole.
      EXPECT_EQ(readFileBytes(headerFile()), kOldHeader);
    }
  }
}

TEST_F(WriterFaultsTest, RefusedCopiesChangeNothing) {
  writeFileBytes(headerFile(), kOldHeader);
  auto engine = std::make_unique<WriterEngine>(base());
  {
    CountdownAllocator allocator(0, false);
    ScopedAllocator installed(allocator);
    EXPECT_FALSE(engine->addMorvaPackage("p", "archive", 7));
    EXPECT_FALSE(engine->addMorvaInstance("i", "q", "text", 4));
    EXPECT_TRUE(engine->addMorvaImageInput("m", "image", 5));
    EXPECT_EQ(allocator.failures(), 3u);
  }
  EXPECT_EQ(Peer::blobCount(*engine), 0u);
  EXPECT_TRUE(Peer::packageRecords(*engine).empty());
  EXPECT_TRUE(Peer::instanceNames(*engine).empty());
  EXPECT_TRUE(Peer::orphanInstances(*engine).empty());
  // Nothing written, so nothing of the old cache was touched.
  EXPECT_FALSE(std::filesystem::exists(dataFile()));
  EXPECT_EQ(readFileBytes(headerFile()), kOldHeader);

  // The refused names stay free.
  EXPECT_TRUE(engine->addMorvaPackage("p", "archive", 7));
  EXPECT_TRUE(engine->addMorvaInstance("i", "p", "text", 4));
  destroy(engine);
  const WireHeader committed = header();
  ASSERT_EQ(committed.imageInputs.size(), 1u);
  EXPECT_EQ(committed.imageInputs[0].useCount, 1u);
  EXPECT_EQ(committed.imageInputs[0].blob, WireBlob{});
  EXPECT_EQ(committed.packages.size(), 1u);
}

TEST_F(WriterFaultsTest, AllocatorRunningDryAnywhereGivesAConsistentCache) {
  const Scenario scenario;
  for (const bool failOnce : {true, false}) {
    for (std::uint64_t successes = 0;; ++successes) {
      SCOPED_TRACE((failOnce ? "once after " : "always after ") + std::to_string(successes));
      std::filesystem::remove(headerFile());
      std::filesystem::remove(dataFile());
      CountdownAllocator allocator(successes, failOnce);
      {
        ScopedAllocator installed(allocator);
        auto engine = std::make_unique<WriterEngine>(base());
        scenario.run(*engine);
        destroy(engine);
      }
      EXPECT_EQ(allocator.liveBlocks(), 0u);
      EXPECT_EQ(allocator.strayFrees(), 0u);
      EXPECT_EQ(TextureCache::FilePoolTestPeer::openStreamCount(), 0u);
      expectConsistentCache(scenario);
      if (allocator.failures() == 0) break;
    }
  }
}

TEST_F(WriterFaultsTest, RunningOutOfMemoryAnywhereNeverEndsTheProcess) {
  const Scenario scenario;
  const auto steps = scenario.steps();
  // The native streams grow their write buffers in the middle of an operation; the pool
  // cannot recover from an exception there, so that one allocation fails the write instead.
  FaultFileSystem files;
  files.setAllocationFailureFailsTheWrite(true);
  ScopedFileSystem installed(files);
  for (const bool failOnce : {true, false}) {
    for (std::uint64_t successes = 0;; ++successes) {
      SCOPED_TRACE((failOnce ? "once after " : "always after ") + std::to_string(successes));
      std::filesystem::remove(headerFile());
      std::filesystem::remove(dataFile());
      std::uint64_t failures = 0;
      testing::internal::CaptureStderr();
      testing::internal::CaptureStdout();
      {
        FailingNew failing(successes, failOnce);
        std::unique_ptr<WriterEngine> engine;
        try {
          engine = std::make_unique<WriterEngine>(base());
        } catch (const std::bad_alloc&) {
        }
        if (engine) {
          for (const auto& step : steps) {
            try {
              step(*engine);
            } catch (const std::bad_alloc&) {
            }
          }
          engine.reset();  // commits, still under the failing operator new
        }
        failures = failing.failures();
      }
      testing::internal::GetCapturedStdout();
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(TextureCache::FilePoolTestPeer::openStreamCount(), 0u);
      if (failOnce) {
        expectConsistentCache(scenario);
      } else if (std::filesystem::exists(headerFile())) {
        // Cleaning up may itself run out of memory and leave the temporary header; it is
        // never renamed, so only the published header matters.
        EXPECT_TRUE(parseHeader(readFileBytes(headerFile())).has_value());
      }
      if (failures == 0) break;
    }
  }
}

}  // namespace
}  // namespace zib_test
