// Committing a writer: every package archive stored as is and every instance's data
// compressed with zlib, measured against bare zlib compression of the same instance data.
#include <benchmark/benchmark.h>
#include <zib_api/zib_api.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"

namespace zib_bench {
namespace {

constexpr std::size_t kArchiveSize = 8 * 1024;

// Instance data as hosts write it: a few thousand bytes of named parameters.
std::string instanceText(std::uint32_t package, std::uint32_t instance) {
  std::string text;
  std::uint32_t value = package * 7919u + instance * 104729u + 1u;
  for (int p = 0; text.size() < 3000; ++p) {
    value = value * 1664525u + 1013904223u;
    char line[96];
    std::snprintf(line, sizeof line, "layer[%d].param_%02d = %u.%03u; blend = %s;\n", p % 8, p,
                  (value >> 20) % 16u, (value >> 8) % 1000u,
                  (value & 1u) != 0 ? "multiply" : "overlay");
    text += line;
  }
  return text;
}

struct Payload {
  std::vector<std::string> packageNames;
  std::vector<std::vector<char>> archives;
  std::vector<std::vector<std::string>> instanceNames;
  std::vector<std::vector<std::string>> instances;
  std::int64_t instanceBytes = 0;
};

Payload makePayload(std::uint32_t packages, std::uint32_t instancesPerPackage) {
  Payload payload;
  for (std::uint32_t p = 0; p < packages; ++p) {
    payload.packageNames.push_back("packages/p" + std::to_string(p) + ".mvpak");
    std::vector<char> archive(kArchiveSize);
    for (std::size_t i = 0; i < archive.size(); ++i) {
      archive[i] = static_cast<char>((i * 131 + p) >> 3);
    }
    payload.archives.push_back(std::move(archive));
    payload.instanceNames.emplace_back();
    payload.instances.emplace_back();
    for (std::uint32_t i = 0; i < instancesPerPackage; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "i%u_%u", p, i);
      payload.instanceNames.back().push_back(name);
      payload.instances.back().push_back(instanceText(p, i));
      payload.instanceBytes += static_cast<std::int64_t>(payload.instances.back().back().size());
    }
  }
  return payload;
}

// Arguments: packages, instances per package. Adding is not timed; destroying the writer,
// which commits, is.
void writerCommit(benchmark::State& state) {
  const Payload payload = makePayload(static_cast<std::uint32_t>(state.range(0)),
                                      static_cast<std::uint32_t>(state.range(1)));
  const std::wstring base = scratchPath("commit").wstring();
  zib_api::MipDataArray mips;
  for (unsigned side = 256; side > 0; side >>= 1)
    mips.push_back(zib_api::MipData(nullptr, side * side * 4));
  for (auto _ : state) {
    state.PauseTiming();
    auto writer = std::make_unique<zib_api::Writer>(base.c_str(), false);
    for (std::size_t p = 0; p < payload.packageNames.size(); ++p) {
      const std::string& package = payload.packageNames[p];
      writer->addMorvaPackage(package.c_str(), payload.archives[p].data(),
                              static_cast<unsigned>(payload.archives[p].size()));
      for (std::size_t i = 0; i < payload.instances[p].size(); ++i) {
        const std::string& instance = payload.instanceNames[p][i];
        writer->addMorvaInstance(instance.c_str(), package.c_str(),
                                 payload.instances[p][i].c_str());
        writer->addTexture(("t/" + instance).c_str(), 0, 256, 256, zib_api::FormatRGBA8, mips,
                           instance.c_str(), package.c_str());
      }
    }
    state.ResumeTiming();
    writer.reset();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * payload.instanceBytes);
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
  const Payload payload = makePayload(static_cast<std::uint32_t>(state.range(0)),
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * payload.instanceBytes);
}
BENCHMARK(zlibCompressInstances)
    ->ArgNames({"packages", "instances"})
    ->Args({64, 16})
    ->Args({1024, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zib_bench
