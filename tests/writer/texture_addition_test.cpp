/*
 * Checks what WriterEngine::addTexture records in memory, looking into its tables through a test
 * peer. SetUp stores two packages, an instance under each and one instance whose package never
 * comes; the tests then add textures that name these or unknown ones. A texture is linked at once
 * if both names are found, and otherwise is stored unlinked and also put on the orphan list. The
 * expected indices depend on the order of the calls in SetUp.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/writer_engine_peer.h"
#include "support/writer_test_fixture.h"
#include "writer/writer_engine.h"

namespace zib_test {
namespace {

using TextureCache::TextureEntry;
using TextureCache::WriterEngine;
using Peer = TextureCache::WriterEngineTestPeer;

// The link fields are left at their defaults, so any other value found in a stored entry was put
// there by the engine. The tag tells apart entries that are otherwise equal.
TextureEntry describedTexture(std::uint32_t tag) {
  TextureEntry entry;
  entry.storage = TextureCache::MorvaSource;
  entry.width = 64;
  entry.height = 32;
  entry.mipLevels = {{0, 0, 0, 8192}, {0, 0, 0, 2048}};
  entry.tag = tag;
  return entry;
}

class TextureAdditionTest : public WriterCacheTest {
 protected:
  void SetUp() override {
    WriterCacheTest::SetUp();
    engine = std::make_unique<WriterEngine>(base());
    // Packages p and q become records 0 and 1, and their archives take blobs 0 and 1. That is why
    // the instances below start at blob 2; a package added in between would shift the numbers the
    // tests expect.
    ASSERT_TRUE(engine->addMorvaPackage("p", "archive p", 9));
    ASSERT_TRUE(engine->addMorvaPackage("q", "archive q", 9));
    ASSERT_TRUE(engine->addMorvaInstance("i", "p", "data of instance i", 18));  // blob 2
    ASSERT_TRUE(engine->addMorvaInstance("k", "q", "data of instance k", 18));  // blob 3
    ASSERT_TRUE(engine->addMorvaInstance("w", "later", "waiting instance", 16));
  }
  // Destroying the engine commits, so it has to happen before the base fixture is torn down.
  void TearDown() override {
    // The orphans' reports belong to the commit tests.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    engine.reset();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    WriterCacheTest::TearDown();
  }

  // Works for linked and orphaned textures alike, as both are in the table. An unknown name makes
  // at() throw, which fails the test.
  const TextureEntry& stored(const std::string& name) const {
    return Peer::textures(*engine).at(name);
  }

  std::unique_ptr<WriterEngine> engine;
};

TEST_F(TextureAdditionTest, LinksAtOnceWhenPackageAndInstanceAreStored) {
  EXPECT_TRUE(engine->addTexture("t", describedTexture(5), "i", "p"));
  EXPECT_TRUE(engine->addTexture("u", describedTexture(6), "i", "p"));
  // No check ties the instance to the package: both links are taken as named.
  EXPECT_TRUE(engine->addTexture("cross", describedTexture(7), "k", "p"));
  EXPECT_TRUE(Peer::orphanTextures(*engine).empty());

  for (const char* name : {"t", "u"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(stored(name).instanceBlobIndex, 2u);
    EXPECT_EQ(stored(name).packageRecordIndex, 0u);
    // The position inside a package record is not known before commit, so even a linked texture
    // holds -1 here.
    EXPECT_EQ(stored(name).instanceEntryIndex, -1);
  }
  EXPECT_EQ(stored("cross").instanceBlobIndex, 3u);
  EXPECT_EQ(stored("cross").packageRecordIndex, 0u);
  EXPECT_EQ(stored("t").tag, 5u);
  EXPECT_EQ(stored("t").mipLevels.size(), 2u);
}

TEST_F(TextureAdditionTest, MissingPackageOrInstanceMakesAnOrphan) {
  const struct {
    const char* texture;
    const char* instance;
    const char* package;
  } cases[] = {
      {"no_package", "i", "missing"},
      {"no_instance", "missing", "p"},
      {"neither", "missing", "missing"},
      // An orphan instance is not findable, even once its package name is stored.
      {"orphan_instance", "w", "p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texture);
    EXPECT_TRUE(engine->addTexture(c.texture, describedTexture(1), c.instance, c.package));
    // Orphans are appended, so the last one belongs to the call just made.
    const auto& orphan = Peer::orphanTextures(*engine).back();
    EXPECT_EQ(orphan.textureName, c.texture);
    EXPECT_EQ(orphan.instanceName, c.instance);
    EXPECT_EQ(orphan.packageName, c.package);
    // For "no_package" the instance does exist as blob 2, yet the index stays 0: a texture is
    // never half linked. As 0 is also a valid index, the orphan list is what tells the two states
    // apart.
    EXPECT_EQ(stored(c.texture).instanceBlobIndex, 0u);
    EXPECT_EQ(stored(c.texture).packageRecordIndex, 0u);
  }
  EXPECT_EQ(Peer::orphanTextures(*engine).size(), 4u);
}

TEST_F(TextureAdditionTest, SecondTextureOfANameIsRefusedAndChangesNothing) {
  EXPECT_TRUE(engine->addTexture("t", describedTexture(5), "missing", "p"));
  TextureEntry other = describedTexture(99);
  other.width = 1;
  // Both names would be found this time, but the name is taken, so the waiting orphan is neither
  // replaced nor linked.
  EXPECT_FALSE(engine->addTexture("t", other, "i", "p"));
  EXPECT_EQ(Peer::orphanTextures(*engine).size(), 1u);
  EXPECT_EQ(stored("t").tag, 5u);
  EXPECT_EQ(stored("t").width, 64u);
  EXPECT_EQ(stored("t").packageRecordIndex, 0u);

  // Each table is separate, and names differ by case.
  EXPECT_TRUE(engine->addTexture("T", describedTexture(1), "i", "p"));
  EXPECT_TRUE(engine->addTexture("p", describedTexture(1), "i", "p"));
  EXPECT_TRUE(engine->addTexture("i", describedTexture(1), "i", "p"));
  EXPECT_EQ(Peer::textures(*engine).size(), 4u);
}

}  // namespace
}  // namespace zib_test
