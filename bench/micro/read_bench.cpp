// getMipMap from many threads at once, what a small read costs beside its positioned read,
// and the pool reopening streams when a host reads more data files than it keeps open.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "fixtures.h"

namespace zib_bench {
namespace {

// Arguments: encoded (0 or 1), level (0: 256 KiB, 3: 4 KiB, 6: 64 bytes). Each thread walks
// the textures from its own starting point, so threads share data files but not levels.
void getMipMap(benchmark::State& state) {
  OpenCache& open = levelCache(state.range(0) != 0);
  const auto level = static_cast<std::uint32_t>(state.range(1));
  const std::uint32_t side = open.cache.levelDimension(level);
  const std::uint32_t size = open.cache.levelSize(level);
  const std::uint32_t textures = open.cache.shape().textureCount;
  std::vector<char> buffer(size);
  auto texture = static_cast<std::uint32_t>(state.thread_index()) * 37u;
  for (auto _ : state) {
    texture = (texture + 1) % textures;
    const bool ok = open.reader->getMipMap(open.cache.textureName(texture).c_str(), side, side,
                                           buffer.data(), size);
    if (!ok) {
      state.SkipWithError("getMipMap failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(getMipMap)
    ->ArgNames({"encoded", "level"})
    ->ArgsProduct({{0, 1}, {0, 3, 6}})
    ->ThreadRange(1, 16)
    ->UseRealTime();

// The name lookup and entry decode of a read without its positioned read: levelSize finds the
// texture and decodes the level's entry as getMipMap does, and stops there.
void nameLookup(benchmark::State& state) {
  OpenCache& open = levelCache(false);
  const std::uint32_t textures = open.cache.shape().textureCount;
  auto texture = static_cast<std::uint32_t>(state.thread_index()) * 37u;
  for (auto _ : state) {
    texture = (texture + 1) % textures;
    benchmark::DoNotOptimize(open.reader->levelSize(open.cache.textureName(texture).c_str(), 3));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(nameLookup)->Threads(1)->Threads(8)->UseRealTime();

// The clock read that stamps each release of a pooled stream.
void releaseStamp(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}
BENCHMARK(releaseStamp);

// Argument: data files. 16 stay open; over 64 read in turn every read reopens its stream,
// since the pool keeps 32.
void poolChurn(benchmark::State& state) {
  OpenCache& open = spreadCache(static_cast<std::uint32_t>(state.range(0)));
  const std::uint32_t size = open.cache.levelSize(0);
  const std::uint32_t side = open.cache.levelDimension(0);
  const std::uint32_t textures = open.cache.shape().textureCount;
  std::vector<char> buffer(size);
  auto texture = static_cast<std::uint32_t>(state.thread_index());
  for (auto _ : state) {
    texture = (texture + 1) % textures;
    if (!open.reader->getMipMap(open.cache.textureName(texture).c_str(), side, side, buffer.data(),
                                size)) {
      state.SkipWithError("getMipMap failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(poolChurn)->ArgName("dataFiles")->Arg(16)->Arg(64)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace zib_bench
