#include "fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "scratch_folder.h"

namespace zib_bench {
namespace {

struct Fixtures {
  ScratchFolder folder;
  std::mutex lock;
  std::map<std::string, std::unique_ptr<OpenCache>> open;
  std::map<std::uint32_t, std::unique_ptr<GeneratedCache>> headers;
};

Fixtures* fixtures = nullptr;
std::once_flag created;

Fixtures& all() {
  std::call_once(created, [] { fixtures = new Fixtures; });
  return *fixtures;
}

OpenCache& openCache(const std::string& name, const CacheShape& shape) {
  Fixtures& f = all();
  std::lock_guard<std::mutex> hold(f.lock);
  auto& slot = f.open[name];
  if (!slot) {
    slot = std::make_unique<OpenCache>();
    if (!slot->cache.build(f.folder.path() / name, shape)) {
      std::fprintf(stderr, "cannot build the %s cache\n", name.c_str());
      std::exit(1);
    }
    slot->reader = std::make_unique<zib_api::Reader>(slot->cache.basePath().wstring().c_str());
  }
  return *slot;
}

}  // namespace

OpenCache& levelCache(bool encoded) {
  CacheShape shape;
  shape.textureCount = 128;
  shape.encoded = encoded;
  return openCache(encoded ? "encoded" : "raw", shape);
}

OpenCache& spreadCache(std::uint32_t dataFiles) {
  CacheShape shape;
  shape.textureCount = 256;
  shape.dimension = 16;
  shape.dataFileCount = dataFiles;
  return openCache("spread" + std::to_string(dataFiles), shape);
}

const GeneratedCache& headerOnlyCache(std::uint32_t textures) {
  Fixtures& f = all();
  std::lock_guard<std::mutex> hold(f.lock);
  auto& slot = f.headers[textures];
  if (!slot) {
    slot = std::make_unique<GeneratedCache>();
    CacheShape shape;
    shape.textureCount = textures;
    shape.writeDataFiles = false;
    if (!slot->build(f.folder.path() / ("header" + std::to_string(textures)), shape)) {
      std::fprintf(stderr, "cannot build a header of %u textures\n", textures);
      std::exit(1);
    }
  }
  return *slot;
}

std::filesystem::path scratchPath(const std::string& name) { return all().folder.path() / name; }

void releaseFixtures() {
  delete fixtures;
  fixtures = nullptr;
}

}  // namespace zib_bench
