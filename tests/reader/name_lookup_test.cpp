/*
 * Builds name records in the byte layout of a header and checks that NameLookup maps each name to
 * the offset of the last record carrying it. Records owns the bytes and plays the part of the
 * reader's index: add() appends records, build() hands them to the lookup, and last() works out
 * the expected answer separately with a std::map. One set of names is chosen to crowd a single
 * hash slot, which makes the lookup give up hashing for a search in name order; both modes have to
 * give the same answers.
 */
#include "reader/name_lookup.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using TextureCache::NameLookup;

// Records as a header holds them: a 32-bit little-endian length, then the name's bytes.
class Records {
 public:
  // Returns the record's offset in the byte array, which is also the value that find() reports for
  // the name.
  std::uint32_t add(const std::string& name) {
    const auto record = static_cast<std::uint32_t>(bytes.size());
    const auto length = static_cast<std::uint32_t>(name.size());
    for (int shift = 0; shift < 32; shift += 8) {
      // Low byte first: a name of 3 bytes starts with 3, 0, 0, 0.
      bytes.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    bytes.insert(bytes.end(), name.begin(), name.end());
    added.emplace_back(record, name);
    return record;
  }
  // Builds the lookup over every record, in the order added, with the names as the reader's
  // index keeps them.
  void build(NameLookup& lookup) {
    // The names work on a copy, so the original records stay as added and build() can run again
    // after more add() calls. NameRecords holds a pointer into this copy, which is why it is
    // started anew after each refill.
    kept = bytes;
    names.start(kept.data());
    for (const auto& record : added) names.terminate(record.first);
    lookup.start(names, added.size());
    for (const auto& record : added) lookup.add(record.first);
    lookup.finish();
  }
  // Each name and the record added last under it.
  std::map<std::string, std::uint32_t> last() const {
    std::map<std::string, std::uint32_t> found;
    // Assignment replaces an earlier offset, so the last record of a repeated name wins.
    for (const auto& [record, name] : added) found[name] = record;
    return found;
  }

 private:
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<std::uint32_t, std::string>> added;
  std::vector<std::uint8_t> kept;
  TextureCache::NameRecords names;
};

void expectFindsTheLastRecordOfEachName(const NameLookup& lookup, const Records& records) {
  const auto expected = records.last();
  EXPECT_EQ(lookup.size(), expected.size());
  for (const auto& [name, record] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(lookup.find(name), record);
  }
  std::vector<std::uint32_t> visited;
  lookup.forEach([&](std::uint32_t record) { visited.push_back(record); });
  // The visiting order differs between the two modes, so both sides are sorted. Comparing whole
  // vectors also catches a record visited twice or an outdated one.
  std::sort(visited.begin(), visited.end());
  std::vector<std::uint32_t> wanted;
  for (const auto& entry : expected) wanted.push_back(entry.second);
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(visited, wanted);
}

// Names that all hash to the same home slot of a table of `count` records, as a crafted
// header could hold them; the first one comes again at the end.
Records collidingNames(std::size_t count) {
  // Finds the smallest power of two that is at least twice the number of records, the repeat
  // included: 3 names and the repeat need 8 slots. The collisions depend on the lookup choosing
  // the same table size and hash.
  std::size_t capacity = 2;
  while (capacity < 2 * (count + 1)) capacity *= 2;
  Records records;
  std::string first;
  for (std::uint64_t i = 0, found = 0; found < count; ++i) {
    std::string name = "n";
    name += std::to_string(i);
    // Keeps only names whose low hash bits are all zero, meaning slot 0; with 8 slots that is
    // about one candidate in eight.
    if ((std::hash<std::string_view>{}(name) & (capacity - 1)) != 0) continue;
    if (first.empty()) first = name;
    records.add(name);
    ++found;
  }
  records.add(first);
  return records;
}

// The names include the empty one and one with a zero byte inside, so lengths must decide and not
// terminators: "z" must stay absent although "z\0y" is present. The second build reuses the lookup
// and has to replace what the first one left.
TEST(NameLookupTest, FindsEveryNameExactlyTheLastOfRepeatsAndNothingElse) {
  Records records;
  for (const std::string& name :
       {std::string(), std::string("a"), std::string("ab"), std::string("abc"), std::string("B"),
        std::string("b"), std::string("z\0y", 3)}) {
    records.add(name);
  }
  for (int i = 0; i < 1000; ++i) records.add("texture/" + std::to_string(i));
  NameLookup lookup;
  records.build(lookup);
  EXPECT_FALSE(lookup.repeats());
  records.add("ab");
  records.add("texture/7");
  records.build(lookup);
  EXPECT_TRUE(lookup.hashed());
  EXPECT_TRUE(lookup.repeats());

  expectFindsTheLastRecordOfEachName(lookup, records);
  for (const std::string absent : {"abcd", "A", "c", "texture/", "texture/1000", "z"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(lookup.find(absent), NameLookup::kNone);
  }
}

TEST(NameLookupTest, AnEmptyTableOrOneNeverBuiltOrClearedFindsNothing) {
  NameLookup unbuilt;
  EXPECT_EQ(unbuilt.find("a"), NameLookup::kNone);
  NameLookup empty;
  Records{}.build(empty);
  EXPECT_EQ(empty.find(""), NameLookup::kNone);
  EXPECT_EQ(empty.size(), 0u);
  Records one;
  one.add("a");
  NameLookup cleared;
  one.build(cleared);
  cleared.clear();
  EXPECT_EQ(cleared.find("a"), NameLookup::kNone);
}

// One name more than kMaxProbe in a single slot makes the lookup abandon hashing, and one fewer
// than kMaxProbe keeps it. The repeated name does not count as another collision but must still
// resolve to its last record.
TEST(NameLookupTest, NamesCraftedToCollideAreSearchedInNameOrder) {
  Records crowded = collidingNames(NameLookup::kMaxProbe + 1);
  NameLookup lookup;
  crowded.build(lookup);
  EXPECT_FALSE(lookup.hashed());
  EXPECT_TRUE(lookup.repeats());
  expectFindsTheLastRecordOfEachName(lookup, crowded);
  EXPECT_EQ(lookup.find("absent"), NameLookup::kNone);

  Records bearable = collidingNames(NameLookup::kMaxProbe - 1);
  bearable.build(lookup);
  EXPECT_TRUE(lookup.hashed());
  expectFindsTheLastRecordOfEachName(lookup, bearable);
  EXPECT_EQ(lookup.find("absent"), NameLookup::kNone);
}

}  // namespace
