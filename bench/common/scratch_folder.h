// A fresh folder for one benchmark process, removed with everything in it at the end.
#ifndef ZIB_BENCH_COMMON_SCRATCH_FOLDER_H
#define ZIB_BENCH_COMMON_SCRATCH_FOLDER_H

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace zib_bench {

class ScratchFolder {
 public:
  // Under ZIB_BENCH_TMP when set (a disk-backed folder; the default temp folder may be a
  // memory file system), the system temp folder otherwise.
  ScratchFolder() {
    const char* parent = std::getenv("ZIB_BENCH_TMP");
    const std::filesystem::path root =
        parent != nullptr ? std::filesystem::path(parent) : std::filesystem::temp_directory_path();
    std::random_device seed;
    folderPath = root / ("zib_bench_" + std::to_string(seed()));
    std::filesystem::create_directories(folderPath);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folderPath, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return folderPath; }

 private:
  std::filesystem::path folderPath;
};

}  // namespace zib_bench

#endif  // ZIB_BENCH_COMMON_SCRATCH_FOLDER_H
