#include "writer/writer_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/writer_engine_peer.h"
#include "support/writer_test_fixture.h"

namespace zib_test {
namespace {

using ::testing::ElementsAre;
using TextureCache::TextureEntry;
using TextureCache::WriterEngine;
using TextureCache::WriterEngineTestPeer;

const std::vector<std::uint8_t> kOldHeader = {0x02, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kOldData = {'o', 'l', 'd', ' ', 'd', 'a', 't', 'a'};

class WriterEngineTest : public WriterCacheTest {
 protected:
  void writeOldCache() {
    writeFileBytes(headerFile(), kOldHeader);
    writeFileBytes(dataFile(0), kOldData);
    writeFileBytes(dataFile(1), kOldData);
  }
};

TEST_F(WriterEngineTest, CollectingLeavesAnEarlierCacheAloneUntilAnImageInputIsWritten) {
  writeOldCache();
  auto engine = std::make_unique<WriterEngine>(base());
  const std::string archive = "archive";
  EXPECT_TRUE(engine->addMorvaPackage("p", archive.data(), 7));
  EXPECT_TRUE(engine->addMorvaInstance("i", "p", "instance text", 13));
  EXPECT_TRUE(engine->addTexture("t", TextureEntry{}, "i", "p"));
  EXPECT_TRUE(engine->addMorvaImageInput("none", nullptr, 0));
  EXPECT_EQ(readFileBytes(headerFile()), kOldHeader);
  EXPECT_EQ(data(0), kOldData);

  // Data file 0 is about to be recreated: the old index must not outlive its data.
  EXPECT_TRUE(engine->addMorvaImageInput("m", "0123456789", 10));
  EXPECT_FALSE(std::filesystem::exists(headerFile()));
  EXPECT_NE(data(0), kOldData);

  testing::internal::CaptureStderr();
  engine.reset();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(toString(data(0)).substr(0, 10), "0123456789");
  EXPECT_EQ(header().imageInputs.size(), 2u);
  // Files this writer never numbers stay as they were.
  EXPECT_EQ(data(1), kOldData);
}

TEST_F(WriterEngineTest, WriterStoringNoBlobReplacesTheHeaderOnlyAtCommit) {
  writeOldCache();
  auto engine = std::make_unique<WriterEngine>(base());
  EXPECT_TRUE(engine->addTexture("t", TextureEntry{}, "i", "p"));
  EXPECT_TRUE(engine->addMorvaImageInput("none", nullptr, 0));
  EXPECT_EQ(readFileBytes(headerFile()), kOldHeader);

  testing::internal::CaptureStderr();
  engine.reset();
  testing::internal::GetCapturedStderr();
  const WireHeader committed = header();
  EXPECT_EQ(committed.flags, 0x6u);
  ASSERT_EQ(committed.textures.size(), 1u);
  EXPECT_EQ(data(0), kOldData);
  EXPECT_EQ(data(1), kOldData);
  EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
}

TEST_F(WriterEngineTest, ImageInputsLieBackToBackInDataFileZero) {
  auto engine = std::make_unique<WriterEngine>(base());
  const std::string m(10, 'm');
  const std::string n(20, 'n');
  EXPECT_TRUE(engine->addMorvaImageInput("m", m.data(), 10));
  EXPECT_TRUE(engine->addMorvaImageInput("n", n.data(), 20));
  EXPECT_TRUE(engine->addMorvaImageInput("m", "other", 5));      // counted, not written
  EXPECT_TRUE(engine->addMorvaImageInput("o", nullptr, 7));      // no data
  EXPECT_TRUE(engine->addMorvaImageInput("o", "late data", 9));  // still none
  EXPECT_TRUE(engine->addMorvaImageInput("z", "zero", 0));       // no data either
  engine.reset();
  EXPECT_EQ(toString(data()), m + n);

  const WireHeader committed = header();
  EXPECT_EQ(committed.flags, 0x6u);
  expectImageInputs(committed.imageInputs, {{"m", 2, WireBlob{0, 0, 10, 10}},
                                            {"n", 1, WireBlob{0, 10, 20, 20}},
                                            {"o", 2, WireBlob{}},
                                            {"z", 1, WireBlob{}}});
}

TEST_F(WriterEngineTest, ChoosesDataFilesByTheNameUpToItsFirstDot) {
  const struct {
    std::uint32_t dataFileCount;
    std::string name;
    std::uint32_t file;
  } cases[] = {
      {3, "wood_planks.mvpak", 2},  // CRC-32 of "wood_planks"
      {3, "wood_planks", 0},        // no dot: CRC-32 of "wood"
      {3, ".x", 0},                 // CRC-32 of no bytes
      {3, "ab", 2},                 // shorter than four bytes: all of it
      {5, "abcd.e", 4},
      {1, "wood_planks.mvpak", 0},
      {0, "wood_planks.mvpak", 0},
  };
  WriterEngine engine(base());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " over " + std::to_string(c.dataFileCount));
    WriterEngineTestPeer::setDataFileCount(engine, c.dataFileCount);
    EXPECT_EQ(engine.chooseDataFile(c.name), c.file);
  }
  WriterEngineTestPeer::setDataFileCount(engine, 1);
}

TEST_F(WriterEngineTest, PackagesAreStoredOncePerNameAndNeverForNoBytes) {
  WriterEngine engine(base());
  const std::string first = "first archive";
  EXPECT_TRUE(engine.addMorvaPackage("p", first.data(), 13));
  EXPECT_FALSE(engine.addMorvaPackage("p", "second", 6));
  EXPECT_FALSE(engine.addMorvaPackage("q", "ignored", 0));
  EXPECT_EQ(WriterEngineTestPeer::blobCount(engine), 1u);
  EXPECT_EQ(WriterEngineTestPeer::packageRecords(engine).size(), 1u);

  // Refusing size 0 leaves the name free.
  const std::string hundred(100, 'q');
  EXPECT_TRUE(engine.addMorvaPackage("q", hundred.data(), 100));
  EXPECT_TRUE(engine.addMorvaPackage("P", "upper", 5));  // names are case sensitive
  EXPECT_TRUE(engine.addMorvaPackage("", "unnamed", 7));
  const auto& records = WriterEngineTestPeer::packageRecords(engine);
  ASSERT_EQ(records.size(), 4u);
  for (std::size_t r = 0; r < records.size(); ++r) {
    EXPECT_EQ(records[r].storage, TextureCache::MorvaSource);
    EXPECT_THAT(records[r].blobIndices, ElementsAre(r));
    EXPECT_TRUE(records[r].blobEntries.empty());
    EXPECT_EQ(records[r].dataFileIndex, 0u);
  }
}

TEST_F(WriterEngineTest, InstancesAttachToStoredPackagesOrWaitAsOrphans) {
  auto owner = std::make_unique<WriterEngine>(base());
  WriterEngine& engine = *owner;
  EXPECT_TRUE(engine.addMorvaPackage("p", "archive", 7));
  EXPECT_TRUE(engine.addMorvaInstance("i", "p", "text of i", 9));
  EXPECT_FALSE(engine.addMorvaInstance("i", "p", "again", 5));
  EXPECT_FALSE(engine.addMorvaInstance("e", "p", "", 0));
  EXPECT_EQ(WriterEngineTestPeer::blobCount(engine), 2u);
  EXPECT_THAT(WriterEngineTestPeer::instanceNames(engine), ElementsAre("i"));
  EXPECT_THAT(WriterEngineTestPeer::packageRecords(engine)[0].blobIndices, ElementsAre(0u, 1u));
  EXPECT_EQ(WriterEngineTestPeer::instanceIndex(engine).at("i"), 1u);

  // Orphans are not in the duplicate check: each call keeps a copy of its own, and an
  // orphan's name may still be attached under a stored package.
  EXPECT_TRUE(engine.addMorvaInstance("j", "q", "text of j", 9));
  EXPECT_TRUE(engine.addMorvaInstance("j", "q", "text of j", 9));
  EXPECT_TRUE(engine.addMorvaInstance("j", "p", "attached j", 10));
  const auto& orphans = WriterEngineTestPeer::orphanInstances(engine);
  ASSERT_EQ(orphans.size(), 2u);
  EXPECT_EQ(orphans[0].instanceName, "j");
  EXPECT_EQ(orphans[0].packageName, "q");
  EXPECT_EQ(orphans[0].blobIndex, 2u);
  EXPECT_EQ(orphans[1].blobIndex, 3u);
  EXPECT_THAT(WriterEngineTestPeer::instanceNames(engine), ElementsAre("i", "j"));
  EXPECT_EQ(WriterEngineTestPeer::instanceIndex(engine).at("j"), 4u);

  // Commit reports the orphans; what it writes is covered with the commit.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  owner.reset();
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace zib_test
