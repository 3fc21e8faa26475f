// getMipMap from many threads at once, what a small read costs beside its positioned read,
// and the pool reopening streams when a host reads more data files than it keeps open.
#include <benchmark/benchmark.h>

#include <vector>

#include "fixtures.h"
#include "storage/stream_lease.h"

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

// One use of an open pooled stream, taken and left, as every read of a data file does around
// its copy; threads count in shards of their own.
void streamLease(benchmark::State& state) {
  static TextureCache::StreamLease* lease = nullptr;
  if (state.thread_index() == 0) {
    lease = new TextureCache::StreamLease;
    TextureCache::StreamLease::Token first = 0;
    lease->claimOpening();
    lease->opened(first);
    lease->leave(first, 0);
  }
  // Google Benchmark starts the timing of every thread only after thread 0's set-up.
  std::uint64_t stamp = 0;
  for (auto _ : state) {
    TextureCache::StreamLease::Token token = 0;
    benchmark::DoNotOptimize(lease->take(token));
    lease->leave(token, ++stamp);
  }
  if (state.thread_index() == 0) {
    delete lease;
    lease = nullptr;
  }
}
BENCHMARK(streamLease)->Threads(1)->Threads(8)->UseRealTime();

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
