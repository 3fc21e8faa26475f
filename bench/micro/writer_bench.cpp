// Committing a writer: every package archive stored as is and every instance's data
// compressed with zlib, measured against bare zlib compression of the same instance data.
#include <benchmark/benchmark.h>
#include <zib_api/zib_api.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "writer_payload.h"

namespace zib_bench {
namespace {

// Arguments: packages, instances per package. Adding is not timed; destroying the writer,
// which commits, is.
void writerCommit(benchmark::State& state) {
  const WriterPayload payload = WriterPayload::make(static_cast<std::uint32_t>(state.range(0)),
                                                    static_cast<std::uint32_t>(state.range(1)));
  const std::wstring base = scratchPath("commit").wstring();
  for (auto _ : state) {
    state.PauseTiming();
    auto writer = payload.fill(base);
    state.ResumeTiming();
    writer.reset();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.instanceBytes));
}
BENCHMARK(writerCommit)
    ->ArgNames({"packages", "instances"})
    ->Args({64, 16})
    ->Args({1024, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same instance data through zlib's one-call compression, each into a buffer of its own
// size: what commit can at best do.
void zlibCompressInstances(benchmark::State& state) {
  const WriterPayload payload = WriterPayload::make(static_cast<std::uint32_t>(state.range(0)),
                                                    static_cast<std::uint32_t>(state.range(1)));
  std::vector<Bytef> out;
  for (auto _ : state) {
    for (const auto& package : payload.instances) {
      for (const std::string& text : package) {
        out.resize(text.size());
        uLongf length = static_cast<uLongf>(out.size());
        const int result =
            compress(out.data(), &length, reinterpret_cast<const Bytef*>(text.data()),
                     static_cast<uLong>(text.size()));
        benchmark::DoNotOptimize(result);
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.instanceBytes));
}
BENCHMARK(zlibCompressInstances)
    ->ArgNames({"packages", "instances"})
    ->Args({64, 16})
    ->Args({1024, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zib_bench
