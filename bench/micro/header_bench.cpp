// Opening a cache: one read of the header, then one check and one hash insertion per
// texture, so the cost must grow linearly with the texture count. The reader's release is
// left out of the timing.
#include <benchmark/benchmark.h>
#include <zib_api/zib_api.h>

#include <memory>

#include "fixtures.h"

namespace zib_bench {
namespace {

void headerLoad(benchmark::State& state) {
  const GeneratedCache& cache = headerOnlyCache(static_cast<std::uint32_t>(state.range(0)));
  const std::wstring base = cache.basePath().wstring();
  for (auto _ : state) {
    auto reader = std::make_unique<zib_api::Reader>(base.c_str());
    benchmark::DoNotOptimize(reader.get());
    state.PauseTiming();
    reader.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(cache.headerBytes()));
}
BENCHMARK(headerLoad)
    ->ArgName("textures")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zib_bench
