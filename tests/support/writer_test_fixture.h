#ifndef ZIB_TESTS_SUPPORT_WRITER_TEST_FIXTURE_H
#define ZIB_TESTS_SUPPORT_WRITER_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/file_pool_peer.h"
#include "support/header_codec.h"
#include "support/temp_dir.h"

namespace zib_test {

// A cache named "cache" in the test's own directory, and ways to look at its files.
class WriterCacheTest : public TempDirTest {
 protected:
  void TearDown() override {
    // Whatever failed on the way, a writer gives back every stream it took from the pool.
    EXPECT_EQ(TextureCache::FilePoolTestPeer::openStreamCount(), 0u);
    TempDirTest::TearDown();
  }

  std::wstring base() const { return path("cache"); }
  std::filesystem::path headerFile() const { return dir() / "cache.hdr.zib"; }
  // The files a writer left under temporary names ("NAME.TOKEN.partial"); a writer that is
  // done leaves none.
  std::vector<std::string> temporaryFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 8 && name.compare(name.size() - 8, 8, ".partial") == 0) {
        names.push_back(name);
      }
    }
    return names;
  }
  std::filesystem::path dataFile(int n = 0) const {
    return dir() / ("cache." + std::to_string(n) + ".data.zib");
  }

  // The committed header, parsed; a failed expectation when it is missing or malformed.
  WireHeader header() const {
    std::optional<WireHeader> parsed = parseHeader(readFileBytes(headerFile()));
    EXPECT_TRUE(parsed.has_value()) << "no well-formed header";
    return parsed.value_or(WireHeader{});
  }
  std::vector<std::uint8_t> data(int n = 0) const { return readFileBytes(dataFile(n)); }
};

// A file name or log line with the random token of every temporary name shown as TOKEN:
// "cache.hdr.zib.TOKEN.partial".
inline std::string withoutTokens(const std::string& text) {
  constexpr std::size_t kToken = 16;
  const std::string partial = ".partial";
  std::string result;
  std::size_t from = 0;
  for (std::size_t end = text.find(partial); end != std::string::npos;
       end = text.find(partial, end + 1)) {
    const bool token = end >= kToken + 1 && text[end - kToken - 1] == '.' &&
                       text.find_first_not_of("0123456789abcdef", end - kToken) == end;
    if (!token || end - kToken - 1 < from) continue;
    result += text.substr(from, end - kToken - from);
    result += "TOKEN";
    from = end;
  }
  return result + text.substr(from);
}

// Every blob entry of the header lies inside data file 0 and decodes to its size; image
// inputs without data have all-zero entries.
inline void expectEveryEntryPointsAtRealBytes(const WireHeader& header,
                                              const std::vector<std::uint8_t>& dataFile) {
  for (std::size_t r = 0; r < header.packages.size(); ++r) {
    const auto& entries = header.packages[r].entries;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      SCOPED_TRACE("package record " + std::to_string(r) + ", entry " + std::to_string(e));
      EXPECT_EQ(entries[e].codecId, e == 0 ? 0 : 1);
      EXPECT_TRUE(decodedBytes(dataFile, entries[e]).has_value());
    }
  }
  for (const auto& input : header.imageInputs) {
    SCOPED_TRACE("image input " + input.name);
    if (input.blob == WireBlob{}) continue;
    EXPECT_TRUE(decodedBytes(dataFile, input.blob).has_value());
  }
}

// The image inputs of a header in order, name, use count and entry each; stops at a count
// that differs (wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test there too).
inline void expectImageInputs(const std::vector<WireImageInput>& actual,
                              const std::vector<WireImageInput>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("image input " + std::to_string(i));
    EXPECT_EQ(actual[i].name, expected[i].name);
    EXPECT_EQ(actual[i].useCount, expected[i].useCount);
    EXPECT_EQ(actual[i].blob, expected[i].blob);
  }
}

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_WRITER_TEST_FIXTURE_H
