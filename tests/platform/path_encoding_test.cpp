/*
 * Converts wide paths to bytes with encodePath and checks both the exact UTF-8 output and the
 * refusals; on Windows the encoder is not included and one skipped test takes its place.
 */
#if !defined(_WIN32)
#include "platform/posix/path_encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(PathEncodingTest, EncodesUtf32AsUtf8WhateverTheLocale) {
  const struct {
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {L"/tmp/a", "/tmp/a"},
      {L"\u00E9", "\xC3\xA9"},
      {L"\u65E5", "\xE6\x97\xA5"},
      {L"\U0001F642", "\xF0\x9F\x99\x82"},
  };
  for (const auto& c : cases) {
    std::string encoded;
    ASSERT_TRUE(TextureCache::platform::encodePath(c.wide, encoded));
    EXPECT_EQ(encoded, c.utf8);
  }
}

// 0xD800 and 0xDFFF bound the surrogate range, and 0x110000 is one past the last code point.
TEST(PathEncodingTest, RefusesCodePointsUtf8CannotCarry) {
  for (const wchar_t bad : {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDFFF),
                            static_cast<wchar_t>(0x110000)}) {
    std::string encoded;
    EXPECT_FALSE(TextureCache::platform::encodePath(std::wstring(L"a") + bad, encoded));
  }
}

}  // namespace
#else
#include <gtest/gtest.h>

TEST(PathEncodingTest, EncodesUtf32AsUtf8WhateverTheLocale) {
  GTEST_SKIP() << "Windows takes the UTF-16 path as it is; only POSIX re-encodes paths";
}
#endif
