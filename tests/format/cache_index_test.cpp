/*
 * Pins down the sort order of name tables, the file names derived from a base path, and the values
 * a fresh index or entry starts with. The header tests depend on these. The writer emits the name
 * set in this byte order, and readers begin from a fresh index.
 */
#include "format/cache_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TextureCache::CacheIndex;
using TextureCache::NameLess;
using namespace std::string_literals;

TEST(NameLessTest, OrdersUnsignedBytesWithAProperPrefixFirst) {
  // Signed characters would put \x80, as -128, ahead of \x7F, and a comparison that stops at a
  // zero byte would find "a\0" and "a\0\0" equal. The s suffix keeps such zero bytes in the
  // literals.
  const struct {
    std::string before;
    std::string after;
  } cases[] = {
      {"a", "ab"},        {"ab", "b"},         {"a", "b"},       {"B", "a"},
      {"z", "\xE9"},      {"xz", "x\xE9"},     {""s, "\0"s},     {"\0"s, "\x01"s},
      {"a\0"s, "a\0\0"s}, {"a\0b"s, "a\x01"s}, {"\x7F", "\x80"},
  };
  const NameLess less;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.before) + " < " + testing::PrintToString(c.after));
    EXPECT_TRUE(less(c.before, c.after));
    EXPECT_FALSE(less(c.after, c.before));
    EXPECT_FALSE(less(c.before, c.before));
  }
}

TEST(NameLessTest, TablesListNamesInByteOrder) {
  TextureCache::NameSet names{"b", "\xE9", "ab", "a", "z", "B", "a\0"s};
  const std::vector<std::string> expected{"B", "a", "a\0"s, "ab", "b", "z", "\xE9"};
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), expected);
}

TEST(CacheIndexTest, NamesFilesFromTheBasePathAsGiven) {
  const CacheIndex index(L"C:\\caches\\a", 0x2, 1);
  EXPECT_EQ(index.headerPath, L"C:\\caches\\a.hdr.zib");
  EXPECT_EQ(index.dataFilePrefix, L"C:\\caches\\a.");
  EXPECT_EQ(index.dataFilePath(0), L"C:\\caches\\a.0.data.zib");
  EXPECT_EQ(index.dataFilePath(12), L"C:\\caches\\a.12.data.zib");
  EXPECT_EQ(index.dataFilePath(4294967295u), L"C:\\caches\\a.4294967295.data.zib");

  // The base is used verbatim, so the leading space stays and the trailing dot gives two dots in a
  // row.
  const CacheIndex spaced(L" odd name.", 0, 1);
  EXPECT_EQ(spaced.headerPath, L" odd name..hdr.zib");
  EXPECT_EQ(spaced.dataFilePath(3), L" odd name..3.data.zib");
}

TEST(CacheIndexTest, DataFileCountZeroBecomesOne) {
  EXPECT_EQ(CacheIndex(L"x", 0, 0).dataFileCount, 1u);
  EXPECT_EQ(CacheIndex(L"x", 0, 5).dataFileCount, 5u);
  const CacheIndex index(L"x", 0x6, 1);
  EXPECT_EQ(index.flags, 0x6u);
  EXPECT_TRUE(index.textures.empty());
  EXPECT_TRUE(index.names.empty());
}

TEST(CacheIndexTest, FindOrInsertKeepsAnExistingEntryAndInsertsFreshOnes) {
  TextureCache::TextureTable textures;
  TextureCache::TextureEntry& fresh = TextureCache::findOrInsert(textures, "a\0b"s);
  EXPECT_EQ(fresh.storage, TextureCache::Unset);
  EXPECT_EQ(fresh.instanceEntryIndex, -1);
  fresh.tag = 9;
  EXPECT_EQ(TextureCache::findOrInsert(textures, "a\0b"s).tag, 9u);
  // The whole name is the key: "a" must not find the entry of "a\0b", so it gets a new one with
  // tag 0.
  EXPECT_EQ(TextureCache::findOrInsert(textures, "a").tag, 0u);
  EXPECT_EQ(textures.size(), 2u);
}

}  // namespace
