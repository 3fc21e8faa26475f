// Where the time of opening a cache goes, phase by phase, for header-only caches of several
// sizes: reading the file, parsing it into the reader's texture index with its name lookup,
// and (untimed by the microbenchmark) releasing the index; beside them the ordered table of
// the writer and the tools, loaded and released, and a whole Reader opened and closed. Each phase
// also reports the minor page faults it took, which tell memory the process had to be handed afresh
// from the kernel apart from work the library does. Medians of the repetitions.
#include <sys/resource.h>
#include <zib_api/zib_api.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "api/library.h"
#include "format/header.h"
#include "generated_cache.h"
#include "reader/texture_index.h"
#include "scratch_folder.h"
#include "storage/whole_file.h"

namespace zib_bench {
namespace {

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

struct Phase {
  std::vector<double> ms;
  std::vector<long> faults;
};

class Stopwatch {
 public:
  explicit Stopwatch(Phase& into) : phase(into) {}
  ~Stopwatch() {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    phase.ms.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
    phase.faults.push_back(minorFaults() - faultsAtStart);
  }

 private:
  Phase& phase;
  long faultsAtStart = minorFaults();
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

template <typename T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void probe(const std::filesystem::path& folder, std::uint32_t textures, int repetitions) {
  GeneratedCache cache;
  CacheShape shape;
  shape.textureCount = textures;
  shape.writeDataFiles = false;
  if (!cache.build(folder / ("header" + std::to_string(textures)), shape)) {
    std::fprintf(stderr, "cannot build a header of %u textures\n", textures);
    std::exit(1);
  }
  Phase read, parse, release, ordered, reader;
  const std::wstring base = cache.basePath().wstring();
  for (int r = 0; r < repetitions; ++r) {
    TextureCache::CacheIndex index(base, 0, 1);
    std::unique_ptr<TextureCache::ByteBuffer> bytes;
    {
      Stopwatch watch(read);
      bytes = TextureCache::readWholeFile(index.headerPath);
    }
    auto compact = std::make_unique<TextureCache::TextureIndex>();
    {
      Stopwatch watch(parse);
      TextureCache::InputArchive archive(std::move(bytes));
      TextureCache::readHeaderStart(archive, index);
      compact->read(archive, [](std::uint32_t) {});
    }
    {
      Stopwatch watch(release);
      compact.reset();
    }
    {
      // The writer's and the tools' form of the same table, for comparison.
      Stopwatch watch(ordered);
      TextureCache::loadHeader(index, TextureCache::readWholeFile(index.headerPath));
      index.textures.clear();
    }
    {
      Stopwatch watch(reader);
      zib_api::Reader whole(base.c_str());
    }
  }
  std::printf("%7u textures, header %5.1f MiB:", textures,
              static_cast<double>(cache.headerBytes()) / (1 << 20));
  const auto show = [](const char* name, const Phase& phase) {
    std::printf("  %s %7.2f ms (first %6.2f) %6ld faults (first %6ld)", name, median(phase.ms),
                phase.ms.front(), median(phase.faults), phase.faults.front());
  };
  show("read", read);
  show("parse+lookup", parse);
  show("release", release);
  show("| ordered table", ordered);
  show("| Reader+release", reader);
  std::printf("\n");
}

}  // namespace
}  // namespace zib_bench

// Usage: zib_load_probe [REPETITIONS [TEXTURES...]]
int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 15;
  std::vector<std::uint32_t> sizes;
  for (int i = 2; i < argc; ++i) {
    sizes.push_back(static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10)));
  }
  if (sizes.empty()) sizes = {1000, 10000, 100000};
  TextureCache::loadLibrary();
  {
    const zib_bench::ScratchFolder folder;
    for (const std::uint32_t textures : sizes) {
      zib_bench::probe(folder.path(), textures, repetitions);
    }
  }
  TextureCache::unloadLibrary();
  return 0;
}
