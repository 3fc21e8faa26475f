#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/writer_test_fixture.h"
#include "writer/writer_engine.h"

namespace zib_test {
namespace {

using ::testing::ElementsAre;
using TextureCache::TextureEntry;
using TextureCache::WriterEngine;

// What commit printed, stream by stream.
struct Console {
  std::string err;
  std::string out;
};

class CommitTest : public WriterCacheTest {
 protected:
  void SetUp() override {
    WriterCacheTest::SetUp();
    engine = std::make_unique<WriterEngine>(base());
  }

  Console commit() {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    engine.reset();
    Console console;
    console.out = testing::internal::GetCapturedStdout();
    console.err = testing::internal::GetCapturedStderr();
    return console;
  }

  void addInstance(const std::string& name, const std::string& package, const std::string& text,
                   bool expected = true) {
    EXPECT_EQ(engine->addMorvaInstance(name, package, text.data(),
                                       static_cast<std::uint32_t>(text.size())),
              expected)
        << name;
  }

  std::unique_ptr<WriterEngine> engine;
};

std::string compressible(const std::string& word) {
  std::string text;
  while (text.size() < 200) text += word + " ";
  return text;
}

TEST_F(CommitTest, EmptyWriterCommitsTheSixteenByteHeaderAlone) {
  const Console console = commit();
  EXPECT_THAT(readFileBytes(headerFile()),
              ElementsAre(0x02, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(std::filesystem::exists(dataFile()));
  EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
  EXPECT_EQ(console.err, "");
  EXPECT_EQ(console.out, "");
}

TEST_F(CommitTest, OneImageInputWithoutDataCommitsTheThirtyEightByteHeader) {
  EXPECT_TRUE(engine->addMorvaImageInput("i", nullptr, 0));
  commit();
  EXPECT_THAT(readFileBytes(headerFile()),
              ElementsAre(0x06, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                          0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x69, 0x01, 0, 0, 0,     //
                          0, 0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(std::filesystem::exists(dataFile()));
}

// A short text's zlib stream is longer than the text (the stream's header and checksum alone
// take 6 bytes); it is stored all the same, so every instance the host handed in is kept
// and every instance entry stays a zlib stream.
TEST_F(CommitTest, ShortInstancesAreStoredAsStreamsLongerThanTheirData) {
  ASSERT_TRUE(engine->addMorvaPackage("p", "archive", 7));
  const std::string b = compressible("bravo");
  const std::string d = compressible("delta");
  addInstance("a", "p", "x");
  addInstance("b", "p", b);
  addInstance("c", "p", "roughness=0.4");
  addInstance("d", "p", d);
  for (const char* name : {"a", "b", "c", "d"}) {
    EXPECT_TRUE(engine->addTexture(std::string("t") + name, TextureEntry{}, name, "p"));
  }
  EXPECT_TRUE(engine->addTexture("tb2", TextureEntry{}, "b", "p"));
  commit();

  const WireHeader committed = header();
  const std::vector<std::uint8_t> bytes = data();
  ASSERT_EQ(committed.packages.size(), 1u);
  const auto& entries = committed.packages[0].entries;
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(decodedBytes(bytes, entries[0]), "archive");
  EXPECT_EQ(decodedBytes(bytes, entries[1]), "x");
  EXPECT_EQ(decodedBytes(bytes, entries[2]), b);
  EXPECT_EQ(decodedBytes(bytes, entries[3]), "roughness=0.4");
  EXPECT_EQ(decodedBytes(bytes, entries[4]), d);
  for (const std::size_t e : {1u, 3u}) {
    SCOPED_TRACE(e);
    EXPECT_EQ(entries[e].codecId, 1u);
    EXPECT_GT(entries[e].storedSize, entries[e].decodedSize);
  }
  EXPECT_LT(entries[2].storedSize, entries[2].decodedSize);
  const std::int32_t expected[] = {1, 2, 2, 3, 4};  // ta, tb, tb2, tc, td
  ASSERT_EQ(committed.textures.size(), 5u);
  for (std::size_t t = 0; t < 5; ++t) {
    SCOPED_TRACE(committed.textures[t].name);
    EXPECT_EQ(committed.textures[t].instanceEntryIndex, expected[t]);
  }
}

TEST_F(CommitTest, OrphanInstanceAttachesAfterTheInstancesAddedWhileCollecting) {
  const std::string early = compressible("early");
  const std::string later = compressible("later");
  const std::string lost = compressible("lost");
  addInstance("early", "p", early);  // orphan
  addInstance("lost", "never", lost);
  ASSERT_TRUE(engine->addMorvaPackage("p", "archive", 7));
  addInstance("later", "p", later);
  // Orphaned and later attached under the same name: the orphan is refused at commit.
  addInstance("dup", "q", compressible("orphan copy"));
  ASSERT_TRUE(engine->addMorvaPackage("q", "qq", 2));
  addInstance("dup", "q", compressible("attached copy"));
  EXPECT_TRUE(engine->addTexture("from_orphan", TextureEntry{}, "early", "p"));
  const Console console = commit();

  EXPECT_EQ(console.err,
            "Orphan instance : early from p\n"
            "Orphan instance : lost from never\n"
            "Orphan instance : dup from q\n"
            "Orphan texture : from_orphan from p, early\n");
  EXPECT_EQ(console.out, "Error, parent package not found.\n");

  const WireHeader committed = header();
  const std::vector<std::uint8_t> bytes = data();
  ASSERT_EQ(committed.packages.size(), 2u);
  const auto& p = committed.packages[0].entries;
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(decodedBytes(bytes, p[1]), later);
  EXPECT_EQ(decodedBytes(bytes, p[2]), early);
  const auto& q = committed.packages[1].entries;
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(decodedBytes(bytes, q[1]), compressible("attached copy"));
  ASSERT_EQ(committed.textures.size(), 1u);
  EXPECT_EQ(committed.textures[0].instanceEntryIndex, 2);
  EXPECT_EQ(committed.textures[0].packageRecordIndex, 0u);
  // The lost instance is in no data file.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("lost"), std::string::npos);
}

TEST_F(CommitTest, OrphanTexturesAreResolvedOrSkippedInTheOrderTheyCameIn) {
  EXPECT_TRUE(engine->addTexture("z_first", TextureEntry{}, "i", "p"));
  EXPECT_TRUE(engine->addTexture("a_second", TextureEntry{}, "gone", "p"));
  EXPECT_TRUE(engine->addTexture("m_third", TextureEntry{}, "i", "gone"));
  // Names go out as their bytes, whatever those are.
  const std::string odd("\xE9\0t", 3);
  EXPECT_TRUE(engine->addTexture(odd, TextureEntry{}, std::string("\0", 1), ""));
  ASSERT_TRUE(engine->addMorvaPackage("p", "archive", 7));
  addInstance("i", "p", compressible("instance"));
  const Console console = commit();

  EXPECT_EQ(console.err,
            "Orphan texture : z_first from p, i\n"
            "Orphan texture : a_second from p, gone\n"
            "Skipping orphan texture : a_second\n"
            "No package or instance matching this texture.\n"
            "Orphan texture : m_third from gone, i\n"
            "Skipping orphan texture : m_third\n"
            "No package or instance matching this texture.\n" +
                std::string("Orphan texture : \xE9\0t from , \0\n", 30) +
                std::string("Skipping orphan texture : \xE9\0t\n", 30) +
                "No package or instance matching this texture.\n");
  EXPECT_EQ(console.out, "");
  const WireHeader committed = header();
  ASSERT_EQ(committed.textures.size(), 4u);
  EXPECT_EQ(committed.textures[3].name, odd);
  EXPECT_EQ(committed.textures[0].name, "a_second");
  EXPECT_EQ(committed.textures[0].instanceEntryIndex, -1);
  EXPECT_EQ(committed.textures[1].name, "m_third");
  EXPECT_EQ(committed.textures[1].instanceEntryIndex, -1);
  EXPECT_EQ(committed.textures[2].name, "z_first");
  EXPECT_EQ(committed.textures[2].instanceEntryIndex, 1);
}

TEST_F(CommitTest, InstanceEntryIsCountedInTheRecordThatHoldsTheInstance) {
  ASSERT_TRUE(engine->addMorvaPackage("p", "archive p", 9));
  ASSERT_TRUE(engine->addMorvaPackage("q", "archive q", 9));
  addInstance("k1", "q", compressible("first of q"));
  addInstance("k2", "q", compressible("second of q"));
  EXPECT_TRUE(engine->addTexture("cross", TextureEntry{}, "k2", "p"));
  commit();

  const WireHeader committed = header();
  ASSERT_EQ(committed.packages.size(), 2u);
  EXPECT_EQ(committed.packages[0].entries.size(), 1u);  // a package without instances
  EXPECT_EQ(committed.packages[0].entries[0].codecId, 0u);
  EXPECT_EQ(committed.packages[1].entries.size(), 3u);
  ASSERT_EQ(committed.textures.size(), 1u);
  EXPECT_EQ(committed.textures[0].packageRecordIndex, 0u);
  EXPECT_EQ(committed.textures[0].instanceEntryIndex, 2);
}

}  // namespace
}  // namespace zib_test
