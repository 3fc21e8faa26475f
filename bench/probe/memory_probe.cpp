// Memory a host pays: what a Reader keeps per texture once its header is loaded, what its
// views of the data files take (address space, and pages of the page cache once read, not
// heap), and the peak a Writer reaches while it collects and commits a payload. Resident sizes
// and address space come from /proc/self/status, heap in use from the allocator.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zib_api/zib_api.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "api/library.h"
#include "generated_cache.h"
#include "scratch_folder.h"
#include "writer_payload.h"

namespace zib_bench {
namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
double statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::atof(line.c_str() + field.size() + 1) * 1024;
  }
  return 0;
}

double heapInUse() {
  malloc_trim(0);
  return static_cast<double>(mallinfo2().uordblks);
}

// Builds the header in one process and measures in a fresh one, so that memory the build
// left to the allocator cannot be handed to the Reader and hide from the count.
int probeReader(const std::filesystem::path& folder, std::uint32_t textures, bool built) {
  GeneratedCache cache;
  CacheShape shape;
  shape.textureCount = textures;
  shape.writeDataFiles = false;
  if (!built) {
    if (!cache.build(folder / "index", shape)) return 1;
    return -1;
  }
  const std::filesystem::path base = folder / "index";
  const auto headerBytes = std::filesystem::file_size(base.string() + ".hdr.zib");
  const double heapBefore = heapInUse();
  const double residentBefore = statusBytes("VmRSS");
  auto reader = std::make_unique<zib_api::Reader>(base.wstring().c_str());
  const double heapAfter = heapInUse();
  const double residentAfter = statusBytes("VmRSS");
  std::printf("Reader with %u textures of 9 levels (header %.1f MiB):\n", textures,
              static_cast<double>(headerBytes) / (1 << 20));
  std::printf("  resident  %.1f MiB, %.0f bytes per texture\n",
              (residentAfter - residentBefore) / (1 << 20),
              (residentAfter - residentBefore) / textures);
  std::printf("  heap      %.1f MiB, %.0f bytes per texture\n",
              (heapAfter - heapBefore) / (1 << 20), (heapAfter - heapBefore) / textures);
  return 0;
}

// A cache with its data files: the Reader's views appear as address space when it opens, and
// as resident file pages (the page cache, shared) once every level was read; the heap holds
// only the index. Built in this process: heap in use is counted exactly all the same.
int probeViews(std::uint32_t textures) {
  const ScratchFolder folder;
  GeneratedCache cache;
  CacheShape shape;
  shape.textureCount = textures;
  if (!cache.build(folder.path() / "views", shape)) return 1;
  std::vector<char> buffer(cache.levelSize(0));
  malloc_trim(0);
  const double heapBefore = heapInUse();
  const double spaceBefore = statusBytes("VmSize");
  const double anonymousBefore = statusBytes("RssAnon");
  const double filePagesBefore = statusBytes("RssFile");
  auto reader = std::make_unique<zib_api::Reader>(cache.basePath().wstring().c_str());
  const double heapOpen = heapInUse();
  const double spaceOpen = statusBytes("VmSize");
  std::uint64_t read = 0;
  for (std::uint32_t t = 0; t < textures; ++t) {
    for (std::uint32_t l = 0; l < cache.levelCount(); ++l) {
      const std::uint32_t side = cache.levelDimension(l);
      if (!reader->getMipMap(cache.textureName(t).c_str(), side, side, buffer.data(),
                             cache.levelSize(l))) {
        return 1;
      }
      read += cache.levelSize(l);
    }
  }
  const double mib = 1 << 20;
  std::printf("Reader with %u textures in %u data files (%.1f MiB of levels):\n", textures,
              shape.dataFileCount, static_cast<double>(read) / mib);
  std::printf("  heap           %.1f MiB at the open, %.0f bytes per texture; %.1f MiB after\n",
              (heapOpen - heapBefore) / mib, (heapOpen - heapBefore) / textures,
              (heapInUse() - heapBefore) / mib);
  std::printf("  address space  %.1f MiB at the open (views)\n", (spaceOpen - spaceBefore) / mib);
  std::printf(
      "  resident       %.1f MiB anonymous, %.1f MiB file pages after reading every level\n",
      (statusBytes("RssAnon") - anonymousBefore) / mib,
      (statusBytes("RssFile") - filePagesBefore) / mib);
  return 0;
}

int probeWriter(std::uint32_t packages, std::uint32_t instances) {
  ScratchFolder folder;
  const WriterPayload payload = WriterPayload::make(packages, instances);
  malloc_trim(0);
  const double residentBefore = statusBytes("VmRSS");
  // Restart the high-water mark from the current resident size.
  std::ofstream("/proc/self/clear_refs") << "5";
  payload.fill((folder.path() / "cache").wstring()).reset();
  const double peak = statusBytes("VmHWM") - residentBefore;
  const double given = static_cast<double>(payload.archiveBytes + payload.instanceBytes);
  std::printf("Writer with %u packages x %u instances (%.1f MiB given):\n", packages, instances,
              given / (1 << 20));
  std::printf("  peak above the start  %.1f MiB, %.2f x what was given\n", peak / (1 << 20),
              peak / given);
  return 0;
}

// Runs this program again with `arguments` and waits for it.
int runAgain(std::vector<const char*> arguments) {
  arguments.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    execv("/proc/self/exe", const_cast<char* const*>(arguments.data()));
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 1;
  return WEXITSTATUS(status);
}

}  // namespace
}  // namespace zib_bench

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const auto number = [&](int i, unsigned fallback) {
    return argc > i ? static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10)) : fallback;
  };
  TextureCache::loadLibrary();
  int result = 2;
  if (mode == "reader") {
    // Second stage: "reader TEXTURES FOLDER", run by the first on the header it built.
    const std::uint32_t textures = number(2, 100000);
    if (argc > 3) {
      result = zib_bench::probeReader(argv[3], textures, true);
    } else {
      const zib_bench::ScratchFolder folder;
      result = zib_bench::probeReader(folder.path(), textures, false);
      if (result < 0) {
        const std::string count = std::to_string(textures);
        const std::string where = folder.path().string();
        result = zib_bench::runAgain({argv[0], "reader", count.c_str(), where.c_str()});
      }
    }
  } else if (mode == "views") {
    result = zib_bench::probeViews(number(2, 512));
  } else if (mode == "writer") {
    result = zib_bench::probeWriter(number(2, 1024), number(3, 16));
  } else {
    std::fprintf(stderr,
                 "usage: zib_memory_probe reader [TEXTURES] | views [TEXTURES] | "
                 "writer [PACKAGES INSTANCES]\n");
  }
  TextureCache::unloadLibrary();
  return result;
}
