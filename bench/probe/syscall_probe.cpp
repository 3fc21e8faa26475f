// Runs one piece of the library so that strace can count its system calls. The script
// runs each mode twice, with and without the piece (N = 0), and takes the difference.
//   build DIR      a Raw cache of 16 textures over 4 data files (not traced)
//   read DIR N     opens it, reads every texture once (warm), then N small Raw levels
//   index DIR N    builds an index of N textures of 9 levels in memory
//   header DIR N   the same, then writes its header and prints the header's size
#include <zib_api/zib_api.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/library.h"
#include "format/cache_index.h"
#include "format/header.h"
#include "format/package_record.h"
#include "generated_cache.h"
#include "writer/header_file.h"

namespace zib_bench {
namespace {

CacheShape smallCache() {
  CacheShape shape;
  shape.textureCount = 16;
  shape.dimension = 64;
  return shape;
}

int build(const std::filesystem::path& folder) {
  GeneratedCache cache;
  std::filesystem::create_directories(folder);
  return cache.build(folder / "cache", smallCache()) ? 0 : 1;
}

int read(const std::filesystem::path& folder, std::uint32_t count) {
  const CacheShape shape = smallCache();
  zib_api::Reader reader((folder / "cache").wstring().c_str());
  std::vector<char> buffer(shape.dimension * shape.dimension * shape.bytesPerPixel);
  const unsigned side = 8;  // level 3: 256 bytes
  const auto size = side * side * shape.bytesPerPixel;
  bool ok = true;
  for (std::uint32_t t = 0; t < shape.textureCount; ++t) {
    ok &= reader.getMipMap(textureNameOf(t).c_str(), side, side, buffer.data(), size);
  }
  for (std::uint32_t n = 0; n < count; ++n) {
    ok &= reader.getMipMap(textureNameOf(n % shape.textureCount).c_str(), side, side, buffer.data(),
                           size);
  }
  if (!ok) std::fprintf(stderr, "a read failed\n");
  return ok ? 0 : 1;
}

int header(const std::filesystem::path& folder, std::uint32_t textures, bool write) {
  std::filesystem::create_directories(folder);
  const std::wstring base = (folder / "index").wstring();
  TextureCache::CacheIndex index(base, 0, 4);
  for (std::uint32_t t = 0; t < textures; ++t) {
    TextureCache::TextureEntry entry;
    entry.storage = TextureCache::Raw;
    entry.width = 256;
    entry.height = 256;
    entry.dataFileIndex = t % 4;
    std::uint32_t offset = t * 349524u;
    for (std::uint32_t side = 256; side > 0; side >>= 1) {
      TextureCache::BlobEntry level;
      level.offset = offset;
      level.decodedSize = side * side * 4;
      offset += level.decodedSize;
      entry.mipLevels.push_back(level);
    }
    index.textures.emplace(textureNameOf(t), std::move(entry));
  }
  if (!write) return 0;
  std::vector<TextureCache::PackageRecord> records;
  TextureCache::ImageInputTable inputs;
  if (!TextureCache::writeHeaderFile(index.headerPath, index, records, inputs)) return 1;
  std::printf("%ju\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(folder / "index.hdr.zib")));
  return 0;
}

}  // namespace
}  // namespace zib_bench

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: zib_syscall_probe build DIR | read DIR N | index DIR N | header DIR N\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::filesystem::path folder = argv[2];
  const auto count = static_cast<std::uint32_t>(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0);
  TextureCache::loadLibrary();
  int result = 2;
  if (mode == "build") result = zib_bench::build(folder);
  if (mode == "read") result = zib_bench::read(folder, count);
  if (mode == "index") result = zib_bench::header(folder, count, false);
  if (mode == "header") result = zib_bench::header(folder, count, true);
  TextureCache::unloadLibrary();
  return result;
}
