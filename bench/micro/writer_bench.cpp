// Committing a writer: every package archive stored as is and every instance's data
// compressed with zlib, measured against bare zlib compression of the same instance data,
// and against the least any commit must do with the same bytes: compress them, write them
// with the archives and put the file on stable storage.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zib_api/zib_api.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "platform/platform.h"
#include "writer_payload.h"

namespace zib_bench {
namespace {

using Clock = std::chrono::steady_clock;

// Forwards to the native file system and adds up the time spent waiting for stable storage,
// which a commit must pay (data files, header, folder) but compression does not.
class SyncTimer final : public TextureCache::platform::FileSystem {
 public:
  SyncTimer() : native(TextureCache::platform::nativeFileSystem()) {
    TextureCache::platform::setFileSystem(this);
  }
  ~SyncTimer() override { TextureCache::platform::setFileSystem(nullptr); }
  SyncTimer(const SyncTimer&) = delete;
  SyncTimer& operator=(const SyncTimer&) = delete;

  std::unique_ptr<TextureCache::platform::Stream> open(const std::wstring& path,
                                                       TextureCache::platform::StreamMode mode,
                                                       int& error) override {
    auto stream = native.open(path, mode, error);
    if (!stream) return stream;
    return std::make_unique<TimedStream>(std::move(stream), syncTime);
  }
  bool exists(const std::wstring& path) override { return native.exists(path); }
  bool identify(const std::wstring& path, TextureCache::platform::FileIdentity& identity,
                int& error) override {
    return native.identify(path, identity, error);
  }
  TextureCache::platform::EntryKind entryKind(const std::wstring& path) override {
    return native.entryKind(path);
  }
  bool remove(const std::wstring& path) override { return native.remove(path); }
  bool rename(const std::wstring& from, const std::wstring& to) override {
    return native.rename(from, to);
  }
  bool syncDirectoryOf(const std::wstring& path) override {
    const auto start = Clock::now();
    const bool synced = native.syncDirectoryOf(path);
    syncTime += Clock::now() - start;
    return synced;
  }
  bool listBeside(const std::wstring& prefix, std::vector<std::wstring>& paths) override {
    return native.listBeside(prefix, paths);
  }

  Clock::duration takeSyncTime() { return std::exchange(syncTime, Clock::duration{}); }

 private:
  class TimedStream final : public TextureCache::platform::Stream {
   public:
    TimedStream(std::unique_ptr<TextureCache::platform::Stream> inner, Clock::duration& total)
        : stream(std::move(inner)), syncTime(total) {}
    bool readAt(void* into, std::uint32_t n, std::uint64_t offset) override {
      return stream->readAt(into, n, offset);
    }
    bool append(const void* bytes, std::uint32_t n) override { return stream->append(bytes, n); }
    bool flush() override { return stream->flush(); }
    bool syncToDisk() override {
      // The flush of buffered bytes is writing, not waiting for the disk.
      if (!stream->flush()) return false;
      const auto start = Clock::now();
      const bool synced = stream->syncToDisk();
      syncTime += Clock::now() - start;
      return synced;
    }
    bool length(std::uint64_t& result) override { return stream->length(result); }
    bool close() override { return stream->close(); }
    bool identify(TextureCache::platform::FileIdentity& identity) override {
      return stream->identify(identity);
    }

   private:
    std::unique_ptr<TextureCache::platform::Stream> stream;
    Clock::duration& syncTime;
  };

  TextureCache::platform::FileSystem& native;
  Clock::duration syncTime{};
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Arguments: packages, instances per package. Adding is not timed; destroying the writer,
// which commits and then releases what it held, is. Counters: the part spent waiting for
// stable storage, and the throughput of everything else.
void writerCommit(benchmark::State& state) {
  const WriterPayload payload = WriterPayload::make(static_cast<std::uint32_t>(state.range(0)),
                                                    static_cast<std::uint32_t>(state.range(1)));
  const std::wstring base = scratchPath("commit").wstring();
  SyncTimer timer;
  Clock::duration total{};
  Clock::duration syncs{};
  for (auto _ : state) {
    state.PauseTiming();
    auto writer = payload.fill(base);
    timer.takeSyncTime();
    state.ResumeTiming();
    const auto start = Clock::now();
    writer.reset();
    total += Clock::now() - start;
    syncs += timer.takeSyncTime();
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.instanceBytes));
  state.counters["sync_ms"] = 1e3 * seconds(syncs) / iterations;
  state.counters["without_syncs"] = benchmark::Counter(
      static_cast<double>(payload.instanceBytes) * iterations / seconds(total - syncs),
      benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}
BENCHMARK(writerCommit)
    ->ArgNames({"packages", "instances"})
    ->Args({64, 16})
    ->Args({1024, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same instance data through zlib's one-call compression, each into a buffer of its own
// size: the yardstick of the target.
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

// Like with like: every archive and every compressed instance appended to one file through
// a C stream, and the file put on stable storage, as a commit must do at the least.
void zlibCompressWriteAndSync(benchmark::State& state) {
  const WriterPayload payload = WriterPayload::make(static_cast<std::uint32_t>(state.range(0)),
                                                    static_cast<std::uint32_t>(state.range(1)));
  const std::string path = scratchPath("floor.data").string();
  std::vector<Bytef> out;
  Clock::duration syncs{};
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      state.SkipWithError("cannot create the file");
      return;
    }
    for (std::size_t p = 0; p < payload.archives.size(); ++p) {
      std::fwrite(payload.archives[p].data(), 1, payload.archives[p].size(), file);
      for (const std::string& text : payload.instances[p]) {
        out.resize(text.size());
        uLongf length = static_cast<uLongf>(out.size());
        if (compress(out.data(), &length, reinterpret_cast<const Bytef*>(text.data()),
                     static_cast<uLong>(text.size())) == Z_OK) {
          std::fwrite(out.data(), 1, length, file);
        }
      }
    }
    std::fflush(file);
    const auto start = Clock::now();
    fsync(fileno(file));
    syncs += Clock::now() - start;
    std::fclose(file);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.instanceBytes));
  state.counters["sync_ms"] = 1e3 * seconds(syncs) / static_cast<double>(state.iterations());
}
BENCHMARK(zlibCompressWriteAndSync)
    ->ArgNames({"packages", "instances"})
    ->Args({64, 16})
    ->Args({1024, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zib_bench
