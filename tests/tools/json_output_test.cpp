// What the tool's JSON documents promise a program: a schema key naming the command, and
// names as their own bytes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/cache_builder.h"
#include "support/temp_dir.h"
#include "tools/tool_fixtures.h"

namespace zib_test {
namespace {

class JsonOutputTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    CacheBuilder cache(path("c"));
    for (const std::string& name : kNames) cache.addTexture(name, 2, 2, {seededBytes(16, 1)});
    ASSERT_TRUE(cache.write());
  }

  // A backslash (shown as "\\"), a control character (shown as "\x01"), a letter beyond
  // ASCII, and a byte that is not UTF-8.
  const std::vector<std::string> kNames = {"dir\\oak", "c\x01", "caf\xc3\xa9", "bad\xff"};
};

TEST_F(JsonOutputTest, EveryDocumentNamesItsSchema) {
  const struct {
    std::vector<std::string> args;
    const char* schema;
  } cases[] = {
      {{"info", file("c"), "--json"}, "zib-info/1"},
      {{"verify", file("c"), "--json"}, "zib-verify/1"},
      {{"diff", file("c"), file("c"), "--json"}, "zib-diff/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    const ZibRun run = runZib(c.args);
    ASSERT_TRUE(nlohmann::json::accept(run.out)) << run.out;
    EXPECT_EQ(nlohmann::json::parse(run.out)["schema"], c.schema);
  }
}

TEST_F(JsonOutputTest, NamesAreTheirBytesAndGoBackToGet) {
  const ZibRun run = runZib({"info", file("c"), "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json info = nlohmann::json::parse(run.out);
  std::vector<std::string> utf8;
  for (const auto& texture : info["textures"]) {
    std::string bytes;
    const std::string hex = texture["nameHex"].get<std::string>();
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    if (bytes == "bad\xff") {
      EXPECT_TRUE(texture["name"].is_null());
      continue;
    }
    const std::string name = texture["name"].get<std::string>();
    EXPECT_EQ(name, bytes);
    utf8.push_back(name);
    // What a program reads back is what get takes.
    const ZibRun got = runZib({"get", file("c"), name, "--level", "0", "-o", file("level")});
    EXPECT_EQ(got.status, 0) << got.err;
  }
  EXPECT_THAT(utf8, ::testing::UnorderedElementsAre("dir\\oak", "c\x01", "caf\xc3\xa9"));
  EXPECT_THAT(run.out, ::testing::HasSubstr("\"name\": \"dir\\\\oak\""));
  EXPECT_THAT(run.out, ::testing::HasSubstr("\"name\": \"c\\u0001\""));
}

}  // namespace
}  // namespace zib_test
