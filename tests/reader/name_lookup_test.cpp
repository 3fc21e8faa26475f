#include "reader/name_lookup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using TextureCache::NameLookup;
using TextureCache::TextureTable;

TEST(NameLookupTest, FindsEveryNameExactlyAndNothingElse) {
  TextureTable textures;
  const std::string names[] = {"", "a", "ab", "abc", "B", "b", std::string("z\0y", 3)};
  std::uint32_t tag = 0;
  for (const std::string& name : names) textures[name].tag = ++tag;
  for (int i = 0; i < 1000; ++i) textures["texture/" + std::to_string(i)].tag = ++tag;
  NameLookup lookup;
  lookup.build(textures);

  for (const auto& [name, entry] : textures) {
    SCOPED_TRACE(name);
    EXPECT_EQ(lookup.find(name), &entry);
  }
  for (const std::string absent : {"abcd", "A", "c", "texture/", "texture/1000", "z"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(lookup.find(absent), nullptr);
  }
}

TEST(NameLookupTest, AnEmptyTableOrOneNeverBuiltFindsNothing) {
  NameLookup unbuilt;
  EXPECT_EQ(unbuilt.find("a"), nullptr);
  NameLookup empty;
  empty.build(TextureTable{});
  EXPECT_EQ(empty.find(""), nullptr);
}

}  // namespace
