// Loads the shared library, builds and reads a cache through it and unloads it, over and
// over in one process: the loads must leave no descriptor and no block behind (this
// program's operator new, which the library's calls also reach, counts the blocks). Linux
// only; the exported members are found by their mangled names, as the library is never
// linked here.
//
// Usage: zib_api_dlopen_cycles LIBRARY FOLDER [CYCLES]
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "reliability/cache_model.h"
#include "reliability/process.h"
#include "support/new_countdown.h"

namespace {

// The members as the C++ ABI calls them: the object first.
using ReaderConstruct = void (*)(void* self, const wchar_t* basePath);
using Destroy = void (*)(void* self);
using GetMipMap = bool (*)(void* self, const char* name, unsigned width, unsigned height,
                           char* buffer, unsigned size);
using WriterConstruct = void (*)(void* self, const wchar_t* basePath, bool);
using AddPackage = bool (*)(void* self, const char* name, const char* data, unsigned size);

template <typename Function>
Function find(void* library, const char* symbol) {
  void* address = dlsym(library, symbol);
  if (address == nullptr) {
    std::fprintf(stderr, "missing %s\n", symbol);
    std::exit(2);
  }
  return reinterpret_cast<Function>(address);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LIBRARY FOLDER [CYCLES]\n", argv[0]);
    return 2;
  }
  const char* libraryPath = argv[1];
  const std::filesystem::path folder = argv[2];
  const int cycles = argc > 3 ? std::atoi(argv[3]) : 20;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const zib_test::StoredCache cache((folder / "cache").wstring(), 2, 2, 8);
  zib_test::writeFiles(cache.files());
  const std::wstring written = (folder / "written").wstring();

  const std::size_t descriptors = zib_test::descriptorCount();
  const std::int64_t blocks = zib_test::NewCountdown::liveBlocks();
  int failures = 0;
  int unloaded = 0;
  for (int i = 0; i < cycles; ++i) {
    void* library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      std::fprintf(stderr, "dlopen: %s\n", dlerror());
      return 2;
    }
    const auto readerNew = find<ReaderConstruct>(library, "_ZN7zib_api6ReaderC1EPKw");
    const auto readerDelete = find<Destroy>(library, "_ZN7zib_api6ReaderD1Ev");
    const auto getMipMap = find<GetMipMap>(library, "_ZN7zib_api6Reader9getMipMapEPKcjjPcj");
    const auto writerNew = find<WriterConstruct>(library, "_ZN7zib_api6WriterC1EPKwb");
    const auto writerDelete = find<Destroy>(library, "_ZN7zib_api6WriterD1Ev");
    const auto addPackage =
        find<AddPackage>(library, "_ZN7zib_api6Writer15addMorvaPackageEPKcS2_j");

    // Each handle is one pointer; room for more does no harm.
    alignas(16) unsigned char object[64] = {};
    readerNew(object, cache.basePath().c_str());
    for (const auto& level : cache.levels()) {
      char buffer[256];
      const auto size = static_cast<unsigned>(level.bytes.size());
      if (!getMipMap(object, level.texture.c_str(), level.side, level.side, buffer, size) ||
          std::memcmp(buffer, level.bytes.data(), size) != 0) {
        ++failures;
      }
    }
    readerDelete(object);
    writerNew(object, written.c_str(), false);
    if (!addPackage(object, "wood.mvpak", "archive bytes", 13)) ++failures;
    writerDelete(object);
    if (!zib_test::readFile(written + L".hdr.zib")) ++failures;

    dlclose(library);
    void* still = dlopen(libraryPath, RTLD_NOW | RTLD_NOLOAD);
    if (still == nullptr) {
      ++unloaded;
    } else {
      dlclose(still);
    }
  }
  const std::size_t after = zib_test::descriptorCount();
  const std::int64_t leftBlocks = zib_test::NewCountdown::liveBlocks() - blocks;
  std::printf(
      "%d loads: %d wrong answers, unloaded %d times, descriptors %zu before, %zu after, "
      "%lld blocks left behind\n",
      cycles, failures, unloaded, descriptors, after, static_cast<long long>(leftBlocks));
  std::filesystem::remove_all(folder);
  return failures == 0 && after == descriptors && leftBlocks == 0 ? 0 : 1;
}
