#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

namespace {

using zib_api::MipData;
using zib_api::MipDataArray;

TEST(MipDataTest, KeepsExactlyWhatItWasGiven) {
  const char bytes[4] = {};
  const MipData empty;
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.size(), 0u);
  const MipData pointerWithoutBytes(bytes, 0);
  EXPECT_EQ(pointerWithoutBytes.data(), bytes);
  EXPECT_EQ(pointerWithoutBytes.size(), 0u);
  MipData copy;
  copy = MipData(bytes, 4);
  EXPECT_EQ(copy.data(), bytes);
  EXPECT_EQ(copy.size(), 4u);
}

TEST(MipDataArrayTest, HoldsSixtyFourViewsAndRefusesTheNext) {
  MipDataArray mips;
  EXPECT_EQ(mips.size(), 0u);
  EXPECT_EQ(mips[0].data(), nullptr);
  EXPECT_EQ(mips[0].size(), 0u);
  const char bytes[64] = {};
  for (unsigned i = 0; i < 64; ++i) ASSERT_TRUE(mips.push_back(MipData(bytes + i, i)));
  EXPECT_FALSE(mips.push_back(MipData(bytes, 99)));
  EXPECT_EQ(mips.size(), 64u);
  EXPECT_EQ(mips[63].size(), 63u);
}

TEST(MipDataArrayTest, ClearKeepsOldSlotsUntilOverwritten) {
  const char bytes[8] = {};
  MipDataArray mips;
  for (unsigned i = 0; i < 8; ++i) mips.push_back(MipData(bytes + i, 10 + i));
  mips.clear();
  EXPECT_EQ(mips.size(), 0u);
  EXPECT_EQ(mips[5].size(), 15u);
  ASSERT_TRUE(mips.push_back(MipData(bytes, 1)));
  EXPECT_EQ(mips[0].size(), 1u);
  EXPECT_EQ(mips.size(), 1u);
}

TEST(MipDataArrayTest, AssignmentAndCopyFillTheTargetsOwnBlock) {
  const char bytes[3] = {};
  MipDataArray source;
  source.push_back(MipData(bytes, 3));
  source.push_back(MipData(bytes + 1, 2));
  MipDataArray target;
  target = source;
  source.clear();
  source.push_back(MipData(nullptr, 77));
  EXPECT_EQ(target.size(), 2u);
  EXPECT_EQ(target[0].size(), 3u);
  EXPECT_EQ(target[1].data(), bytes + 1);

  MipDataArray copy(target);
  target.clear();
  EXPECT_EQ(copy.size(), 2u);

  MipDataArray& alias = copy;
  copy = alias;
  EXPECT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[0].size(), 3u);
}

}  // namespace
