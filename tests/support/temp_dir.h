#ifndef ZIB_TESTS_SUPPORT_TEMP_DIR_H
#define ZIB_TESTS_SUPPORT_TEMP_DIR_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zib_test {

// Gives each test a fresh directory of its own, removed again afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::filesystem::path& dir() const { return root; }
  // A wide path inside the test's directory, as the library takes it (`name` in UTF-8).
  std::wstring path(const std::string& name) const;
  // The same as a narrow string, as the zib tool takes it among its arguments (UTF-8 on
  // Windows too).
  std::string file(const std::string& name) const;
  // The names of everything in the test's directory, in byte order.
  std::vector<std::string> fileNames() const;

 private:
  std::filesystem::path root;
};

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& file);
void writeFileBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_TEMP_DIR_H
