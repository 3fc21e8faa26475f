// Memory a host pays: what a Reader keeps per texture once its header is loaded, and the
// peak a Writer reaches while it collects and commits a payload. Resident sizes come from
// /proc/self/status, heap in use from the allocator.
#include <malloc.h>
#include <zib_api/zib_api.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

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

int probeReader(std::uint32_t textures) {
  ScratchFolder folder;
  GeneratedCache cache;
  CacheShape shape;
  shape.textureCount = textures;
  shape.writeDataFiles = false;
  if (!cache.build(folder.path() / "index", shape)) return 1;
  const double heapBefore = heapInUse();
  const double residentBefore = statusBytes("VmRSS");
  auto reader = std::make_unique<zib_api::Reader>(cache.basePath().wstring().c_str());
  const double heapAfter = heapInUse();
  const double residentAfter = statusBytes("VmRSS");
  std::printf("Reader with %u textures of %u levels (header %.1f MiB):\n", textures,
              cache.levelCount(), static_cast<double>(cache.headerBytes()) / (1 << 20));
  std::printf("  resident  %.1f MiB, %.0f bytes per texture\n",
              (residentAfter - residentBefore) / (1 << 20),
              (residentAfter - residentBefore) / textures);
  std::printf("  heap      %.1f MiB, %.0f bytes per texture\n",
              (heapAfter - heapBefore) / (1 << 20), (heapAfter - heapBefore) / textures);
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
    result = zib_bench::probeReader(number(2, 100000));
  } else if (mode == "writer") {
    result = zib_bench::probeWriter(number(2, 1024), number(3, 16));
  } else {
    std::fprintf(stderr,
                 "usage: zib_memory_probe reader [TEXTURES] | writer [PACKAGES INSTANCES]\n");
  }
  TextureCache::unloadLibrary();
  return result;
}
