// Measures the library's Reader against the bare positioned read and the bare memory map of
// the same bytes and against peers holding the same levels. Every system replays the same
// request sequences on the same generated cache in one run; the systems take turns within
// each repetition, so drift of the machine touches them alike. Reports medians and their
// ratios to the floor, warm, cold (files dropped from the page cache before each system's
// turn) and with more data files than the library's pool keeps open.
#include <zib_api/zib_api.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>

#include "api/library.h"
#include "generated_cache.h"
#include "page_cache.h"
#include "systems.h"

namespace zib_bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Options {
  fs::path folder = "zib_bench_data";
  int repetitions = 15;
  std::vector<unsigned> threadCounts{1, 8};
  double targetSeconds = 0.1;  // one single-threaded run of the floor
  std::uint32_t textures = 512;
  std::uint32_t dataFiles = 4;
  // More than the pool's 32 open streams: what reopening and remapping on eviction costs.
  std::uint32_t pressureFiles = 64;
  bool raw = true;
  bool encoded = true;
  bool cold = false;
  int coldRepetitions = 5;
};

struct Workload {
  const char* name;
  std::vector<std::uint32_t> levels;  // drawn uniformly, like the texture
};

const std::vector<Workload>& workloads() {
  static const std::vector<Workload> all{
      {"small levels (<= 4 KiB)", {3, 4, 5, 6, 7, 8}},
      {"level 0 (256 KiB)", {0}},
      {"mixed (levels 0-8)", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  return all;
}

using Sequences = std::vector<std::vector<Request>>;

Sequences makeSequences(const Workload& workload, std::uint32_t textures, unsigned threads,
                        std::size_t count) {
  Sequences sequences(threads);
  for (unsigned i = 0; i < threads; ++i) {
    std::mt19937 random(1234567u + 7919u * i);
    std::uniform_int_distribution<std::uint32_t> texture(0, textures - 1);
    std::uniform_int_distribution<std::size_t> level(0, workload.levels.size() - 1);
    sequences[i].reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
      const std::uint32_t t = texture(random);
      sequences[i].push_back(Request{t, workload.levels[level(random)]});
    }
  }
  return sequences;
}

struct Buffer {
  explicit Buffer(std::size_t n) : bytes(n + 64) {}
  // Cache-line aligned, as a host's upload buffer would be.
  std::uint8_t* data() {
    auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
    return bytes.data() + ((64 - address % 64) % 64);
  }
  std::vector<std::uint8_t> bytes;
};

std::uint64_t bytesOf(const GeneratedCache& cache, const std::vector<Request>& sequence,
                      std::size_t count) {
  std::uint64_t total = 0;
  for (std::size_t n = 0; n < count; ++n) total += cache.levelSize(sequence[n].level);
  return total;
}

// Wall time of `threads` threads each replaying `count` requests of its own sequence, from
// the moment all of them are ready to the moment the last one is done; < 0 when a fetch
// failed.
double timedRun(System& system, const Sequences& sequences, unsigned threads, std::size_t count,
                std::size_t bufferSize) {
  std::latch ready(threads);
  std::latch go(1);
  std::vector<Clock::time_point> finished(threads);
  std::vector<char> failed(threads, 0);
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      auto fetcher = system.fetcher();
      Buffer buffer(bufferSize);
      std::uint8_t* into = buffer.data();
      const std::vector<Request>& sequence = sequences[i];
      ready.count_down();
      go.wait();
      bool ok = true;
      for (std::size_t n = 0; n < count; ++n) ok &= fetcher->fetch(sequence[n], into);
      finished[i] = Clock::now();
      failed[i] = ok ? 0 : 1;
    });
  }
  ready.wait();
  const Clock::time_point start = Clock::now();
  go.count_down();
  for (auto& worker : workers) worker.join();
  if (std::count(failed.begin(), failed.end(), 1) > 0) return -1;
  const Clock::time_point end = *std::max_element(finished.begin(), finished.end());
  return std::chrono::duration<double>(end - start).count();
}

// Every level once from one thread, then the first requests of every sequence from all
// threads at once; every byte compared with what the level must hold.
bool verify(System& system, const GeneratedCache& cache, const Sequences& sequences,
            unsigned threads) {
  const std::size_t largest = cache.levelSize(0);
  {
    auto fetcher = system.fetcher();
    Buffer got(largest);
    std::vector<std::uint8_t> expected;
    for (std::uint32_t t = 0; t < cache.shape().textureCount; ++t) {
      for (std::uint32_t l = 0; l < cache.levelCount(); ++l) {
        expected.resize(cache.levelSize(l));
        fillLevel(t, l, cache.levelDimension(l), cache.shape().bytesPerPixel, expected);
        std::memset(got.data(), 0xA5, largest);
        if (!fetcher->fetch(Request{t, l}, got.data()) ||
            std::memcmp(got.data(), expected.data(), expected.size()) != 0) {
          std::fprintf(stderr, "%s: wrong bytes for texture %u level %u\n", system.name().c_str(),
                       t, l);
          return false;
        }
      }
    }
  }
  std::vector<char> wrong(threads, 0);
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      auto fetcher = system.fetcher();
      Buffer got(largest);
      std::vector<std::uint8_t> expected;
      const std::size_t count = std::min<std::size_t>(sequences[i].size(), 256);
      for (std::size_t n = 0; n < count; ++n) {
        const Request& r = sequences[i][n];
        expected.resize(cache.levelSize(r.level));
        fillLevel(r.texture, r.level, cache.levelDimension(r.level), cache.shape().bytesPerPixel,
                  expected);
        if (!fetcher->fetch(r, got.data()) ||
            std::memcmp(got.data(), expected.data(), expected.size()) != 0) {
          wrong[i] = 1;
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  if (std::count(wrong.begin(), wrong.end(), 1) > 0) {
    std::fprintf(stderr, "%s: wrong bytes under %u threads\n", system.name().c_str(), threads);
    return false;
  }
  return true;
}

// How many requests one thread of the floor serves in targetSeconds.
std::size_t calibrate(System& floor, const GeneratedCache& cache, const Workload& workload,
                      double targetSeconds) {
  const Sequences probe = makeSequences(workload, cache.shape().textureCount, 1, 1 << 16);
  auto fetcher = floor.fetcher();
  Buffer buffer(cache.levelSize(0));
  std::size_t done = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0;
  while (elapsed < 0.05) {
    fetcher->fetch(probe[0][done % probe[0].size()], buffer.data());
    ++done;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  const double count = targetSeconds * static_cast<double>(done) / elapsed;
  return std::clamp<std::size_t>(static_cast<std::size_t>(count), 64, 4'000'000);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Row {
  std::string workload;
  unsigned threads;
  double bytes;                                        // moved by one run
  double requests;                                     // served by one run
  std::map<std::string, std::vector<double>> seconds;  // per system, one per repetition

  // The throughput of `system` relative to `other`: the median over the repetitions of
  // their ratio within each one, so that drift between repetitions cancels.
  double ratio(const std::string& system, const std::string& other) const {
    const std::vector<double>& mine = seconds.at(system);
    const std::vector<double>& theirs = seconds.at(other);
    std::vector<double> ratios;
    for (std::size_t r = 0; r < mine.size(); ++r) ratios.push_back(theirs[r] / mine[r]);
    return median(ratios);
  }
};

// Measures `systems` on one cache; systems[0] is the floor the others are compared with.
bool measure(const std::vector<System*>& systems, const GeneratedCache& cache,
             const Options& options, std::vector<Row>& rows) {
  const unsigned maxThreads =
      *std::max_element(options.threadCounts.begin(), options.threadCounts.end());
  for (const Workload& workload : workloads()) {
    const std::size_t count = calibrate(*systems[0], cache, workload, options.targetSeconds);
    const Sequences sequences =
        makeSequences(workload, cache.shape().textureCount, maxThreads, count);
    for (System* system : systems) {
      if (!verify(*system, cache, sequences, maxThreads)) return false;
    }
    for (unsigned threads : options.threadCounts) {
      std::uint64_t bytes = 0;
      for (unsigned i = 0; i < threads; ++i) bytes += bytesOf(cache, sequences[i], count);
      const double requests = static_cast<double>(count) * threads;
      std::map<std::string, std::vector<double>> seconds;
      for (System* system : systems) {  // warm-up, not recorded
        if (timedRun(*system, sequences, threads, count, cache.levelSize(0)) < 0) return false;
      }
      for (int rep = 0; rep < options.repetitions; ++rep) {
        for (std::size_t k = 0; k < systems.size(); ++k) {
          System& system = *systems[(k + static_cast<std::size_t>(rep)) % systems.size()];
          const double s = timedRun(system, sequences, threads, count, cache.levelSize(0));
          if (s < 0) {
            std::fprintf(stderr, "%s: a fetch failed while timed\n", system.name().c_str());
            return false;
          }
          seconds[system.name()].push_back(s);
        }
      }
      Row row{workload.name, threads, static_cast<double>(bytes), requests, std::move(seconds)};
      std::fprintf(stderr, "  %s, %u threads: %zu requests per thread\n", workload.name, threads,
                   count);
      rows.push_back(std::move(row));
    }
  }
  return true;
}

using Pair = std::pair<std::string, std::string>;

// The first column is the floor: its absolute throughput, then every other system as a ratio
// to it, then each extra pair as the ratio of its first system to its second.
void printTable(const char* title, const std::vector<Row>& rows,
                const std::vector<std::string>& columns, const std::vector<Pair>& pairs = {}) {
  const std::string& floor = columns[0];
  std::printf(
      "\n### %s\n\nThroughput relative to %s (higher is faster): the median of the ratios "
      "within each repetition; absolute figures are medians.\n\n",
      title, floor.c_str());
  std::printf("| workload | threads | %s |", floor.c_str());
  for (std::size_t c = 1; c < columns.size(); ++c) std::printf(" %s |", columns[c].c_str());
  for (const Pair& pair : pairs) std::printf(" %s / %s |", pair.first.c_str(), pair.second.c_str());
  std::printf("\n|---|---|---|");
  for (std::size_t c = 1; c < columns.size() + pairs.size(); ++c) std::printf("---|");
  std::printf("\n");
  for (const Row& row : rows) {
    const double floorSeconds = median(row.seconds.at(floor));
    std::printf("| %s | %u | %.2f GB/s, %.2f M/s |", row.workload.c_str(), row.threads,
                row.bytes / floorSeconds / 1e9, row.requests / floorSeconds / 1e6);
    for (std::size_t c = 1; c < columns.size(); ++c) {
      std::printf(" %.2f |", row.ratio(columns[c], floor));
    }
    for (const Pair& pair : pairs) std::printf(" %.2f |", row.ratio(pair.first, pair.second));
    std::printf("\n");
  }
}

// Nanoseconds per call of each system at one thread: the medians behind the ratios above.
void printNanoseconds(const std::vector<Row>& rows, const std::vector<std::string>& columns) {
  std::printf("\nNanoseconds per call at 1 thread (medians):\n\n| workload |");
  for (const std::string& column : columns) std::printf(" %s |", column.c_str());
  std::printf("\n|---|");
  for (std::size_t c = 0; c < columns.size(); ++c) std::printf("---|");
  std::printf("\n");
  for (const Row& row : rows) {
    if (row.threads != 1) continue;
    std::printf("| %s |", row.workload.c_str());
    for (const std::string& column : columns) {
      std::printf(" %.0f |", median(row.seconds.at(column)) / row.requests * 1e9);
    }
    std::printf("\n");
  }
}

// A system made afresh for each cold turn: its files must be unmapped and closed while they
// are dropped from the page cache.
struct Contender {
  std::string name;
  std::function<std::unique_ptr<System>()> make;
};

// Every level of every texture once, in a shuffled order dealt to the threads, each system
// on files just dropped from the page cache (and checked with mincore to have gone).
bool measureCold(const std::vector<Contender>& contenders, const GeneratedCache& cache,
                 const Options& options, std::vector<Row>& rows, std::uint64_t& mostResident) {
  std::vector<Request> all;
  for (std::uint32_t t = 0; t < cache.shape().textureCount; ++t) {
    for (std::uint32_t l = 0; l < cache.levelCount(); ++l) all.push_back(Request{t, l});
  }
  std::shuffle(all.begin(), all.end(), std::mt19937(4242));
  for (unsigned threads : options.threadCounts) {
    Sequences sequences(threads);
    for (std::size_t n = 0; n < all.size(); ++n) sequences[n % threads].push_back(all[n]);
    const std::size_t count = all.size() / threads;
    std::uint64_t bytes = 0;
    for (unsigned i = 0; i < threads; ++i) bytes += bytesOf(cache, sequences[i], count);
    std::map<std::string, std::vector<double>> seconds;
    for (int rep = 0; rep < options.coldRepetitions; ++rep) {
      for (std::size_t k = 0; k < contenders.size(); ++k) {
        const Contender& contender =
            contenders[(k + static_cast<std::size_t>(rep)) % contenders.size()];
        std::uint64_t resident = 0;
        for (std::uint32_t n = 0; n < cache.shape().dataFileCount; ++n) {
          if (!dropFromPageCache(cache.dataFilePath(n))) return false;
          resident += residentPages(cache.dataFilePath(n));
        }
        mostResident = std::max(mostResident, resident);
        const std::unique_ptr<System> system = contender.make();
        const double s = timedRun(*system, sequences, threads, count, cache.levelSize(0));
        if (s < 0) {
          std::fprintf(stderr, "%s: a cold fetch failed\n", contender.name.c_str());
          return false;
        }
        seconds[contender.name].push_back(s);
      }
    }
    std::fprintf(stderr, "  cold, %u threads: %zu requests per thread\n", threads, count);
    rows.push_back(Row{"every level once, cold", threads, static_cast<double>(bytes),
                       static_cast<double>(count) * threads, std::move(seconds)});
  }
  return true;
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--dir") {
      options.folder = value();
    } else if (arg == "--reps") {
      options.repetitions = std::max(1, std::atoi(value().c_str()));
    } else if (arg == "--seconds") {
      options.targetSeconds = std::atof(value().c_str());
    } else if (arg == "--threads") {
      options.threadCounts.clear();
      std::stringstream list(value());
      for (std::string item; std::getline(list, item, ',');) {
        const int n = std::atoi(item.c_str());
        if (n > 0) options.threadCounts.push_back(static_cast<unsigned>(n));
      }
      if (options.threadCounts.empty()) return false;
    } else if (arg == "--pressure-files") {
      options.pressureFiles = static_cast<std::uint32_t>(std::atoi(value().c_str()));
    } else if (arg == "--cold") {
      options.cold = true;
    } else if (arg == "--raw-only") {
      options.encoded = false;
    } else if (arg == "--encoded-only") {
      options.raw = false;
    } else {
      return false;
    }
  }
  return options.targetSeconds > 0;
}

// Levels in SQLite and LMDB are built once per shape; a different shape starts afresh.
bool prepareFolder(const Options& options) {
  // A checksum of sample level bytes makes a change of the generator start afresh too.
  std::vector<std::uint8_t> sample(64 * 64 * 4);
  fillLevel(1, 2, 64, 4, sample);
  std::ostringstream stamp;
  stamp << "zib compare: textures " << options.textures << ", files " << options.dataFiles
        << ", content "
        << std::hash<std::string_view>{}(
               std::string_view(reinterpret_cast<const char*>(sample.data()), sample.size()))
        << "\n";
  const fs::path stampPath = options.folder / "shape.txt";
  std::ifstream existing(stampPath);
  std::stringstream old;
  old << existing.rdbuf();
  if (old.str() != stamp.str()) {
    std::error_code ignored;
    fs::remove_all(options.folder, ignored);
  }
  fs::create_directories(options.folder);
  std::ofstream(stampPath) << stamp.str();
  return fs::is_directory(options.folder);
}

int run(const Options& options) {
  if (!prepareFolder(options)) return 1;
  CacheShape shape;
  shape.textureCount = options.textures;
  shape.dataFileCount = options.dataFiles;

  if (options.raw) {
    std::fprintf(stderr, "building the Raw cache, SQLite and LMDB\n");
    GeneratedCache cache;
    if (!cache.build(options.folder / "raw", shape)) return 1;
    auto floor = makePreadSystem(cache, false);
    auto reader = makeReaderSystem(cache);
    auto map = makeMapSystem(cache);
    auto locked = makePreadSystem(cache, true);
    auto sqlite = makeSqliteSystem(cache, options.folder);
    auto lmdb = makeLmdbSystem(cache, options.folder);
    std::vector<Row> rows;
    std::fprintf(stderr, "measuring Raw levels\n");
    if (!measure({floor.get(), reader.get(), map.get(), locked.get(), sqlite.get(), lmdb.get()},
                 cache, options, rows)) {
      return 1;
    }
    const std::vector<std::string> columns{"pread",       "Reader", "mmap",
                                           "pread+mutex", "SQLite", "LMDB"};
    printTable("Raw levels", rows, columns, {{"Reader", "mmap"}, {"Reader", "SQLite"}});
    printNanoseconds(rows, columns);
    if (options.cold) {
      floor.reset();
      reader.reset();
      map.reset();
      const std::vector<Contender> contenders{
          {"pread", [&] { return makePreadSystem(cache, false); }},
          {"Reader", [&] { return makeReaderSystem(cache); }},
          {"mmap", [&] { return makeMapSystem(cache); }},
      };
      std::vector<Row> coldRows;
      std::uint64_t mostResident = 0;
      std::fprintf(stderr, "measuring Raw levels cold\n");
      if (!measureCold(contenders, cache, options, coldRows, mostResident)) return 1;
      printTable("Raw levels, cold", coldRows, {"pread", "Reader", "mmap"}, {{"Reader", "mmap"}});
      std::printf("\nPages of the data files still cached after a drop (mincore): at most %llu.\n",
                  static_cast<unsigned long long>(mostResident));
    }
  }
  if (options.raw && options.pressureFiles > 0) {
    std::fprintf(stderr, "building the Raw cache of %u data files\n", options.pressureFiles);
    CacheShape many = shape;
    many.dataFileCount = options.pressureFiles;
    GeneratedCache cache;
    if (!cache.build(options.folder / "pressure", many)) return 1;
    auto floor = makePreadSystem(cache, false);
    auto reader = makeReaderSystem(cache);
    auto map = makeMapSystem(cache);
    std::vector<Row> rows;
    std::fprintf(stderr, "measuring Raw levels over %u data files\n", options.pressureFiles);
    if (!measure({floor.get(), reader.get(), map.get()}, cache, options, rows)) return 1;
    const std::string title = "Raw levels over " + std::to_string(options.pressureFiles) +
                              " data files (more than the pool keeps open)";
    printTable(title.c_str(), rows, {"pread", "Reader", "mmap"}, {{"Reader", "mmap"}});
    printNanoseconds(rows, {"pread", "Reader", "mmap"});
  }
  if (options.encoded) {
    std::fprintf(stderr, "building the Encoded cache\n");
    shape.encoded = true;
    GeneratedCache cache;
    if (!cache.build(options.folder / "encoded", shape)) return 1;
    auto floor = makePreadInflateSystem(cache, Inflater::Libdeflate);
    auto reader = makeReaderSystem(cache);
    auto map = makeMapSystem(cache);
    auto zlib = makePreadInflateSystem(cache, Inflater::Zlib);
    std::vector<Row> rows;
    std::fprintf(stderr, "measuring Encoded levels\n");
    if (!measure({floor.get(), reader.get(), map.get(), zlib.get()}, cache, options, rows)) {
      return 1;
    }
    const std::vector<std::string> columns{"pread+libdeflate", "Reader", "mmap+libdeflate",
                                           "pread+zlib"};
    printTable("Encoded levels (zlib streams)", rows, columns,
               {{"Reader", "mmap+libdeflate"}, {"Reader", "pread+zlib"}});
    printNanoseconds(rows, columns);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace
}  // namespace zib_bench

int main(int argc, char** argv) {
  zib_bench::Options options;
  if (!zib_bench::parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: zib_compare [--dir FOLDER] [--reps N] [--seconds S] "
                 "[--threads 1,8] [--pressure-files N] [--cold] [--raw-only | --encoded-only]\n");
    return 2;
  }
  TextureCache::loadLibrary();
  const int result = zib_bench::run(options);
  TextureCache::unloadLibrary();
  return result;
}
