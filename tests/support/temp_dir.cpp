/*
 * Creates a uniquely named folder under the test temp directory before each test and deletes it
 * afterwards, with helpers that build paths in it and read or write whole files. Names go through
 * file() as UTF-8, and path() widens that result.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <random>

#include "base/utf8_path.h"

namespace zib_test {

void TempDirTest::SetUp() {
  // The counter separates tests within one process, the random number separates processes running
  // at once.
  static std::atomic<unsigned> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::random_device seed;
  const std::string leaf = std::string("zib_") + info->test_suite_name() + "_" + info->name() +
                           "_" + std::to_string(seed()) + "_" + std::to_string(counter++);
  // Parameterised test names contain slashes, which would create nested folders: "zib_A/B_c/0_5_0"
  // becomes "zib_A_B_c_0_5_0".
  std::string safe;
  for (const char c : leaf)
    safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
  root = std::filesystem::path(::testing::TempDir()) / safe;
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
}

void TempDirTest::TearDown() {
  // The error code form doesn't throw when something can't be deleted.
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

// Names are UTF-8, as the zib tool takes its paths on every system, and widened as the
// library widens them.
std::wstring TempDirTest::path(const std::string& name) const {
  std::wstring wide;
  if (TextureCache::widenUtf8Path(file(name).c_str(), wide)) return wide;
  return (root / name).wstring();
}

std::string TempDirTest::file(const std::string& name) const {
#if defined(_WIN32)
  // On Windows a narrow string would be read in the active code page, so the name goes in and out
  // as char8_t.
  const std::u8string text = (root / std::u8string(name.begin(), name.end())).u8string();
  return std::string(text.begin(), text.end());
#else
  return (root / name).string();
#endif
}

std::vector<std::string> TempDirTest::fileNames() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

// A file that can't be opened gives an empty vector, just as an empty file does.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zib_test
