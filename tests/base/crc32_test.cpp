#include "base/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using TextureCache::computeCrc32;

TEST(Crc32Test, GivesThePublishedCheckValues) {
  const struct {
    std::string text;
    std::uint32_t crc;
  } cases[] = {{"", 0},
               {"a", 0xE8B7BE43},
               {"123456789", 0xCBF43926},
               {"The quick brown fox jumps over the lazy dog", 0x414FA339}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(computeCrc32(c.text.data(), static_cast<std::uint32_t>(c.text.size())), c.crc);
  }
  EXPECT_EQ(computeCrc32(nullptr, 0), 0u);
}

}  // namespace
