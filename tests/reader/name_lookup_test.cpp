#include "reader/name_lookup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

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

namespace {

// Names that all hash to the same home slot of a table of `count` names, as a crafted header
// could hold them.
TextureCache::TextureTable collidingNames(std::size_t count) {
  std::size_t capacity = 2;
  while (capacity < 2 * count) capacity *= 2;
  TextureCache::TextureTable textures;
  for (std::uint64_t i = 0; textures.size() < count; ++i) {
    std::string name = "n";
    name += std::to_string(i);
    if ((std::hash<std::string_view>{}(name) & (capacity - 1)) == 0) textures[name].tag = 1;
  }
  return textures;
}

TEST(NameLookupTest, NamesCraftedToCollideFallBackToTheOrderedTable) {
  const auto crowded = collidingNames(TextureCache::NameLookup::kMaxProbe + 1);
  TextureCache::NameLookup lookup;
  lookup.build(crowded);
  EXPECT_FALSE(lookup.hashed());
  for (const auto& [name, entry] : crowded) EXPECT_EQ(lookup.find(name), &entry);
  EXPECT_EQ(lookup.find("absent"), nullptr);

  const auto bearable = collidingNames(TextureCache::NameLookup::kMaxProbe);
  lookup.build(bearable);
  EXPECT_TRUE(lookup.hashed());
  for (const auto& [name, entry] : bearable) EXPECT_EQ(lookup.find(name), &entry);
  EXPECT_EQ(lookup.find("absent"), nullptr);
}

}  // namespace
