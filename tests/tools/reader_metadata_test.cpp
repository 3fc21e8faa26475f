#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/tool_fixtures.h"

namespace zib_test {
namespace {

class ReaderMetadataAgainstInfoTest : public TempDirTest {
 protected:
  // What the Reader says of every texture equals what `zib info --json` shows.
  void expectAgreement(const std::string& base) {
    SCOPED_TRACE(base);
    const ZibRun run = runZib({"info", base, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json shown = nlohmann::json::parse(run.out);
    EXPECT_EQ(shown.at("base").get<std::string>(), base);  // the path itself, ready to use
    const auto& textures = shown.at("textures");
    zib_api::Reader reader(std::filesystem::path(base).wstring().c_str());
    ASSERT_EQ(reader.textureCount(), textures.size());
    ASSERT_GT(textures.size(), 0u);
    for (unsigned int i = 0; i < reader.textureCount(); ++i) {
      const auto& texture = textures.at(i);
      const std::string name = reader.textureName(i);
      SCOPED_TRACE(name);
      EXPECT_EQ(name, texture.at("name").get<std::string>());
      zib_api::TextureInfo info{};
      ASSERT_TRUE(reader.getTextureInfo(name.c_str(), info));
      EXPECT_EQ(info.format, texture.at("formatValue").get<unsigned int>());
      EXPECT_EQ(info.width, texture.at("width").get<unsigned int>());
      EXPECT_EQ(info.height, texture.at("height").get<unsigned int>());
      EXPECT_EQ(info.tag, texture.at("tag").get<unsigned int>());
      const auto& levels = texture.at("levels");
      ASSERT_EQ(info.levelCount, levels.size());
      for (unsigned int k = 0; k < info.levelCount; ++k) {
        EXPECT_EQ(reader.levelSize(name.c_str(), k),
                  levels.at(k).at("decodedSize").get<unsigned>());
      }
      EXPECT_EQ(reader.levelSize(name.c_str(), info.levelCount), 0u);
    }
  }
};

TEST_F(ReaderMetadataAgainstInfoTest, AgreeOnTheSampleCachesAndAWritersCache) {
  std::vector<std::string> samples;
  for (const auto& entry : std::filesystem::directory_iterator(ZIB_SAMPLE_DATA)) {
    samples.push_back(entry.path().string());
  }
  ASSERT_FALSE(samples.empty());
  const struct {
    const char* base;
    std::vector<std::string> options;
  } packs[] = {{"raw", {}}, {"zip", {"--encode", "zip", "--data-files", "3"}}};
  for (const auto& pack : packs) {
    std::vector<std::string> args = {"pack", (dir() / pack.base).string()};
    args.insert(args.end(), samples.begin(), samples.end());
    args.insert(args.end(), pack.options.begin(), pack.options.end());
    ASSERT_EQ(runZib(args).status, 0);
    expectAgreement((dir() / pack.base).string());
  }
  {
    zib_api::Writer writer(path("writer").c_str(), false);
    const char archive[] = "archive";
    ASSERT_TRUE(writer.addMorvaPackage("wood.mvpak", archive, sizeof archive));
    ASSERT_TRUE(writer.addMorvaInstance("oak", "wood.mvpak", "roughness=0.4"));
    for (const unsigned int tag : {3u, 70000u}) {
      zib_api::MipDataArray mips;
      for (unsigned int size : {1024u, 256u, 64u}) mips.push_back(zib_api::MipData(nullptr, size));
      const std::string name = "oak_" + std::to_string(tag);
      ASSERT_TRUE(writer.addTexture(name.c_str(), tag, 16, 16, zib_api::FormatBC3, mips, "oak",
                                    "wood.mvpak"));
    }
  }
  expectAgreement((dir() / "writer").string());
}

}  // namespace
}  // namespace zib_test
