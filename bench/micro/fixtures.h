// Caches shared by the microbenchmarks: built on first use, once per process, in a scratch
// folder, and torn down before the library is unloaded.
#ifndef ZIB_BENCH_MICRO_FIXTURES_H
#define ZIB_BENCH_MICRO_FIXTURES_H

#include <zib_api/zib_api.h>

#include <cstdint>
#include <memory>

#include "generated_cache.h"

namespace zib_bench {

struct OpenCache {
  GeneratedCache cache;
  std::unique_ptr<zib_api::Reader> reader;
};

// 128 textures of 256 x 256 x 4 with full chains over 4 data files, Raw or Encoded.
OpenCache& levelCache(bool encoded);
// 256 textures of 16 x 16 x 4 spread over `dataFiles` data files (texture t in file t % n).
OpenCache& spreadCache(std::uint32_t dataFiles);
// Header only: `textures` textures of 256 x 256 with 9 levels each. Returns its base path.
const GeneratedCache& headerOnlyCache(std::uint32_t textures);
std::filesystem::path scratchPath(const std::string& name);

void releaseFixtures();

}  // namespace zib_bench

#endif  // ZIB_BENCH_MICRO_FIXTURES_H
