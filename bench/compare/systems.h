// The systems the comparison measures, behind one interface: each hands out per-thread
// fetchers that copy one level of the generated cache into the caller's buffer.
#ifndef ZIB_BENCH_COMPARE_SYSTEMS_H
#define ZIB_BENCH_COMPARE_SYSTEMS_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "generated_cache.h"

namespace zib_bench {

struct Request {
  std::uint32_t texture;
  std::uint32_t level;
};

// Belongs to one thread; created before the clock starts.
class Fetcher {
 public:
  virtual ~Fetcher() = default;
  // The level's decoded bytes into `buffer` (room for the largest level); false on failure.
  virtual bool fetch(const Request& request, std::uint8_t* buffer) = 0;
};

// Shared by every thread of a run.
class System {
 public:
  virtual ~System() = default;
  virtual std::string name() const = 0;
  virtual std::unique_ptr<Fetcher> fetcher() = 0;
};

// The library's Reader on the cache at the generated base path.
std::unique_ptr<System> makeReaderSystem(const GeneratedCache& cache);
// pread of the level's stored bytes from its data file; optionally with the reads of each
// data file taking turns under a mutex of its own.
std::unique_ptr<System> makePreadSystem(const GeneratedCache& cache, bool mutexPerFile);
// The data files mapped whole and shared by every thread: a copy (Raw) or a libdeflate
// inflate (Encoded) straight from the map.
std::unique_ptr<System> makeMapSystem(const GeneratedCache& cache);
enum class Inflater { Zlib, Libdeflate };
// pread of the zlib stream into a per-thread buffer, then inflate into the caller's buffer.
std::unique_ptr<System> makePreadInflateSystem(const GeneratedCache& cache, Inflater inflater);
// The same levels as rows of one SQLite table or one LMDB database, created in `folder`
// from the cache's level bytes unless already there.
std::unique_ptr<System> makeSqliteSystem(const GeneratedCache& cache,
                                         const std::filesystem::path& folder);
std::unique_ptr<System> makeLmdbSystem(const GeneratedCache& cache,
                                       const std::filesystem::path& folder);

}  // namespace zib_bench

#endif  // ZIB_BENCH_COMPARE_SYSTEMS_H
