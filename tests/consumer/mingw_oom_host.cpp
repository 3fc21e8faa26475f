// A MinGW host that shares one C++ runtime with the library (the shared-runtime zib_api.dll and
// libstdc++-6.dll beside it): it makes the library and the runtime both run out of memory, and
// expects std::bad_alloc from the library's members, then gives memory back and expects the
// library to work as before; on the thread that loaded the library, and on threads of its own.
//
// The 32-bit host takes the whole address space. Under 64-bit wine that starves wine itself,
// which then ends the process without a word, so the 64-bit host makes the C runtime's
// allocation functions fail instead, as every module of the library and the runtime imports
// them.
#include <windows.h>
#include <zib_api/zib_api.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "sample_cache.h"

namespace {

namespace fs = std::filesystem;

int failures = 0;

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "mingw out-of-memory host: FAILED: %s\n", what);
  ++failures;
}

void* reserveRange(std::size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
}
void freeRange(void* range) { VirtualFree(range, 0, MEM_RELEASE); }

sample::AddressSpaceFiller<decltype(&reserveRange), decltype(&freeRange)> filler{reserveRange,
                                                                                 freeRange};

// While set, the C runtime's allocation functions answer null to the library and the runtime.
std::atomic<bool> starved{false};

template <auto& original, class... Arguments>
void* starvable(Arguments... arguments) {
  return starved ? nullptr : original(arguments...);
}
void* (*originalMalloc)(std::size_t) = nullptr;
void* (*originalCalloc)(std::size_t, std::size_t) = nullptr;
void* (*originalRealloc)(void*, std::size_t) = nullptr;
void* (*originalAlignedMalloc)(std::size_t, std::size_t) = nullptr;

struct Starvable {
  const char* name;
  void** original;
  void* replacement;
};
const Starvable starvables[] = {
    {"malloc", reinterpret_cast<void**>(&originalMalloc),
     reinterpret_cast<void*>(&starvable<originalMalloc, std::size_t>)},
    {"calloc", reinterpret_cast<void**>(&originalCalloc),
     reinterpret_cast<void*>(&starvable<originalCalloc, std::size_t, std::size_t>)},
    {"realloc", reinterpret_cast<void**>(&originalRealloc),
     reinterpret_cast<void*>(&starvable<originalRealloc, void*, std::size_t>)},
    {"_aligned_malloc", reinterpret_cast<void**>(&originalAlignedMalloc),
     reinterpret_cast<void*>(&starvable<originalAlignedMalloc, std::size_t, std::size_t>)},
};

// Points every msvcrt allocation import of `module` at its starvable stand-in.
void makeStarvable(const wchar_t* moduleName) {
  auto* base = reinterpret_cast<sample::Byte*>(GetModuleHandleW(moduleName));
  if (base == nullptr) return;
  sample::forEachImport(base, "msvcrt.dll", [](const char* function, std::size_t* slot) {
    for (const Starvable& starvable : starvables) {
      if (std::strcmp(function, starvable.name) != 0) continue;
      DWORD protection = 0;
      VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
      void* old = reinterpret_cast<void*>(*slot);
      if (old != starvable.replacement) *starvable.original = old;
      *slot = reinterpret_cast<std::size_t>(starvable.replacement);
      VirtualProtect(slot, sizeof *slot, protection, &protection);
    }
  });
}

void runOutOfMemory() {
  if (sizeof(void*) == 4) {
    filler.fill();
    return;
  }
  for (const wchar_t* module : {L"zib_api.dll", L"morva_engine.dll", L"libstdc++-6.dll",
                                L"libwinpthread-1.dll", L"libgcc_s_seh-1.dll"}) {
    makeStarvable(module);
  }
  starved = true;
}

void giveMemoryBack() {
  starved = false;
  filler.release();
}

fs::path freshFolder() {
  const fs::path stem =
      fs::temp_directory_path() / ("zib_mingw_oom_" + std::to_string(GetCurrentProcessId()) + "_");
  for (unsigned attempt = 0;; ++attempt) {
    fs::path folder = stem;
    folder += std::to_string(attempt);
    std::error_code error;
    if (fs::create_directory(folder, error)) return folder;
    if (error || attempt == 1000) return {};
  }
}

// Run out of memory, call until the library throws, give memory back.
void checkOutOfMemory(const std::wstring& base) {
  sample::U32 added = 0;
  bool caught = false;
  bool baseCaught = false;
  {
    zib_api::Writer writer(base.c_str(), false);
    sample::addOutOfMemoryPackage(writer);
    sample::addTexturesUntilOutOfMemory(writer, added, 1);
    runOutOfMemory();
    try {
      sample::addTexturesUntilOutOfMemory(writer, added, 10000000);
    } catch (const std::bad_alloc&) {
      caught = true;
    }
    try {
      sample::addTexturesUntilOutOfMemory(writer, added, added + 1000);
    } catch (const std::exception&) {
      baseCaught = true;
    }
    giveMemoryBack();
    check(caught, "out of memory reaches the host as std::bad_alloc");
    check(baseCaught, "out of memory is caught as std::exception too");
    zib_api::MipDataArray mips;
    mips.push_back(zib_api::MipData(nullptr, 64));
    check(writer.addTexture("after", 1, 4, 4, zib_api::FormatRGBA8, mips, "oak", "wood.mvpak"),
          "the Writer works again once memory is back");
    check(writer.commit(), "the Writer commits once memory is back");
  }
  zib_api::Reader reader(base.c_str());
  zib_api::TextureInfo info{};
  check(reader.openStatus() == zib_api::CacheStatus::Ok, "the committed cache opens");
  check(reader.getTextureInfo("texture_a", info) && info.width == 4,
        "the texture added before memory ran out is in the cache");
  check(reader.getTextureInfo("after", info) && info.width == 4,
        "the texture added after memory came back is in the cache");
}

DWORD WINAPI checkOnCreatedThread(void* base) {
  checkOutOfMemory(*static_cast<const std::wstring*>(base));
  return 0;
}

}  // namespace

int main() {
  const fs::path folder = freshFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "mingw out-of-memory host: no fresh temporary folder\n");
    return 1;
  }
  checkOutOfMemory((folder / "oom").wstring());
  // A thread started by CreateThread, which has thrown nothing before: the library made its
  // exception globals as it started.
  const std::wstring threadBase = (folder / "oom_created").wstring();
  const HANDLE created = CreateThread(nullptr, 0, checkOnCreatedThread,
                                      const_cast<std::wstring*>(&threadBase), 0, nullptr);
  check(created != nullptr, "a thread starts");
  WaitForSingleObject(created, INFINITE);
  CloseHandle(created);
  // A thread that winpthreads starts: as the README asks, it throws one exception first, so
  // that its exception globals exist before memory runs out.
  std::thread([&] {
    try {
      throw 0;
    } catch (int) {
    }
    checkOutOfMemory((folder / "oom_thread").wstring());
  }).join();
  std::error_code error;
  fs::remove_all(folder, error);
  if (failures == 0) std::printf("mingw out-of-memory host: passed\n");
  return failures == 0 ? 0 : 1;
}
