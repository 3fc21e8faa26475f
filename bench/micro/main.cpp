// The microbenchmarks run with the library loaded, as in a host; shared caches go before
// it is unloaded. The "Library was built as DEBUG" banner speaks of the distribution's
// benchmark library itself (built without NDEBUG); the code measured here is built Release.
#include <benchmark/benchmark.h>

#include "api/library.h"
#include "fixtures.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TextureCache::loadLibrary();
  benchmark::RunSpecifiedBenchmarks();
  zib_bench::releaseFixtures();
  TextureCache::unloadLibrary();
  benchmark::Shutdown();
  return 0;
}
