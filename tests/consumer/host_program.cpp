// A host program as our users write them: it knows only the public header and links the
// library's import library (Windows) or shared object (POSIX).
//
//   zib_host_program              writes a cache, reads a hand-made one, then cleans up
//   zib_host_program write BASE   writes the sample cache at BASE and nothing else
//
// The sample cache comes from a fixed sequence of calls, so its files must be byte for byte
// the same whichever platform wrote them; scripts/compare-caches.sh checks that.
#include <zib_api/zib_api.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sample_cache.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

int failures = 0;

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "host program: FAILED: %s\n", what);
  ++failures;
}

// The library names its files by appending to the base path; so does this program.
fs::path withSuffix(const fs::path& base, const char* suffix) {
  fs::path file = base;
  file += suffix;
  return file;
}

void writeFile(const fs::path& file, const sample::Byte* bytes, unsigned size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

bool fetch(zib_api::Reader& reader, const char* name, unsigned width, unsigned height,
           const Bytes& expected) {
  Bytes level(expected.size(), 0);
  return reader.getMipMap(name, width, height, reinterpret_cast<char*>(level.data()),
                          static_cast<unsigned>(level.size())) &&
         level == expected;
}

void readCraftedCache(const fs::path& folder) {
  // One name in two spellings: UTF-8 to make the files with, wide as the host passes it.
  // (The standard library's own wide conversion on POSIX depends on the locale.)
  const fs::path base = folder / fs::path(u8"cr\u00E4fted_\u65E5\u672C_\U0001F642");
  const std::wstring wideBase = folder.wstring() + L"/cr\u00E4fted_\u65E5\u672C_\U0001F642";
  const sample::CraftedCache cache;
  cache.writeFiles([&](const char* suffix, const sample::Byte* bytes, unsigned size) {
    writeFile(withSuffix(base, suffix), bytes, size);
  });
  const Bytes level0(cache.level(0), cache.level(0) + 64);
  const Bytes level1(cache.level(1), cache.level(1) + 16);
  const Bytes level2(cache.level(2), cache.level(2) + 4);
  const Bytes plain(cache.plain, cache.plain + sizeof cache.plain);

  zib_api::Reader reader(wideBase.c_str());
  check(fetch(reader, "checker", 4, 4, level0), "raw level 0");
  check(fetch(reader, "checker", 2, 1, level1), "raw level 1");
  check(fetch(reader, "checker", 1, 1, level2), "raw level 2");
  check(fetch(reader, "zipped", 8, 8, plain), "zlib level through data file 1");
  char small[15];
  check(!reader.getMipMap("checker", 2, 2, small, sizeof small), "a wrong size is refused");
  check(!reader.getMipMap("checker", 8, 8, small, sizeof small), "a too large level is refused");
  check(!reader.getMipMap("absent", 1, 1, small, sizeof small), "an unknown name is refused");

  // Threads share one Reader: every data file lock and the pool's mutex are in play.
  std::atomic<unsigned> wrong{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (unsigned round = 0; round < 200; ++round) {
        const bool ok = (round + t) % 3 == 0   ? fetch(reader, "zipped", 1, 8, plain)
                        : (round + t) % 3 == 1 ? fetch(reader, "checker", 4, 1, level0)
                                               : fetch(reader, "checker", 1, 1, level2);
        if (!ok) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  check(wrong.load() == 0, "concurrent fetches from one reader");
}

void writeAndReopen(const fs::path& folder) {
  const fs::path base = folder / "written";
  sample::writeSampleCache(base.wstring().c_str());
  check(fs::exists(withSuffix(base, ".hdr.zib")), "the writer made a header");
  check(fs::exists(withSuffix(base, ".0.data.zib")), "the writer made data file 0");
  // The writer records level sizes only, so its textures are known but none can be fetched.
  zib_api::Reader reader(base.wstring().c_str());
  std::vector<char> level(256 * 128);
  check(!reader.getMipMap("oak_albedo", 256, 128, level.data(), 256 * 128),
        "levels of a written cache are not stored");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "write") == 0) {
    sample::writeSampleCache(fs::path(argv[2]).wstring().c_str());
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: zib_host_program [write BASE]\n");
    return 2;
  }
  std::random_device seed;
  const fs::path folder =
      fs::temp_directory_path() / ("zib_host_program_" + std::to_string(seed()));
  fs::create_directories(folder);
  writeAndReopen(folder);
  readCraftedCache(folder);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (failures != 0) return 1;
  std::printf("host program ok: zib_api %s\n", ZIB_API_VERSION_STRING);
  return 0;
}
