#include <gtest/gtest.h>
#include <zib_api/zib_api.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "support/reader_cache.h"
#include "support/temp_dir.h"

namespace {

static_assert(sizeof(zib_api::Reader) == sizeof(void*), "a Reader is one pointer wide");
static_assert(!std::is_copy_constructible_v<zib_api::Reader>);
static_assert(!std::is_copy_assignable_v<zib_api::Reader>);

class ReaderTest : public zib_test::TempDirTest {};

TEST_F(ReaderTest, ReaderWithoutACacheAnswersFalse) {
  zib_api::Reader reader(path("nothing").c_str());
  char buffer[4] = {};
  EXPECT_FALSE(reader.getMipMap("a", 1, 1, buffer, 1));
  EXPECT_FALSE(reader.getMipMap("", 0, 0, buffer, 0));
}

TEST_F(ReaderTest, DeliversAStoredLevelIntoHostMemory) {
  zib_test::StoredLevelCache cache(path("cache"));
  const auto levels = zib_test::halvingChain(4, 2, 9);
  cache.addRawTexture("tex", 4, 2, levels);
  cache.write();
  zib_api::Reader reader(path("cache").c_str());
  std::vector<char> buffer(2, 0);
  ASSERT_TRUE(reader.getMipMap("tex", 2, 1, buffer.data(), 2));
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.end()), levels[1]);
  EXPECT_FALSE(reader.getMipMap("tex", 2, 1, nullptr, 2));
}

}  // namespace
