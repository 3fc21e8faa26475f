// A host built the way Microsoft's compiler builds one: the MSVC ABI (thiscall members,
// MSVC-decorated names, SEH-based C++ exceptions), linked against zib_api.lib with no MinGW
// header, library or runtime anywhere in it. It brings its own entry point and uses kernel32.
//
//   msvc_host                 runs every check in a fresh temporary folder
//   msvc_host write BASE      writes the sample cache at BASE and nothing else
//   msvc_host open FILE       exit status: 1 if FILE opens for reading, + 2 if for writing
#include <zib_api/zib_api.h>
#include <zib_api/zib_api_c.h>

#include "msvc_runtime.h"
#include "sample_cache.h"

// The compiler's code refers to these; the host provides what no runtime does.
extern "C" const void* const typeInfoVftable[1] __asm__("??_7type_info@@6B@") = {nullptr};
// Compilers for this ABI refer to this symbol when code uses floating point; normally the C
// runtime defines it.
extern "C" int _fltused = 0;
// This host's own code allocates nothing with new, so there is nothing to free; the definitions
// satisfy references that the compiler emits, for example for virtual destructors.
void operator delete(void*) noexcept {}
void operator delete(void*, Size) noexcept {}

namespace {

using sample::Byte;
using sample::U32;

// Failed checks are counted and the run goes on; runAll turns a count above zero into exit status
// 1. The count is not atomic, so the fetching threads keep their own counter in SharedReader.
unsigned failures = 0;

// Stands in for strlen, as no C runtime is linked. The text must be non-null and terminated.
U32 length(const char* text) {
  U32 n = 0;
  while (text[n] != 0) ++n;
  return n;
}

void write(Dword stream, const char* text) {
  Dword written = 0;
  WriteFile(GetStdHandle(stream), text, length(text), &written, nullptr);
}

void check(bool condition, const char* what) {
  if (condition) return;
  write(kStdError, "msvc host: FAILED: ");
  write(kStdError, what);
  write(kStdError, "\n");
  ++failures;
}

// A count of 0 compares as equal without reading either pointer.
bool sameBytes(const void* a, const void* b, U32 n) {
  for (U32 i = 0; i < n; ++i) {
    if (static_cast<const Byte*>(a)[i] != static_cast<const Byte*>(b)[i]) return false;
  }
  return true;
}

// Lengths are compared first, so the byte loop cannot run past the end of the shorter text.
bool sameText(const char* a, const char* b) {
  return length(a) == length(b) && sameBytes(a, b, length(a));
}

// A wide path of bounded length, built by appending.
struct Path {
  // Text always ends in a zero at index size, so at most 259 characters fit. The append operators
  // drop what goes beyond that without reporting it.
  wchar_t text[260] = {};
  U32 size = 0;
  Path& operator+=(const wchar_t* more) {
    while (*more != 0 && size + 1 < 260) text[size++] = *more++;
    text[size] = 0;
    return *this;
  }
  // Goes through unsigned char so that a byte above 127 widens to 128..255 instead of a
  // sign-extended value.
  Path& operator+=(const char* more) {
    while (*more != 0 && size + 1 < 260) text[size++] = static_cast<unsigned char>(*more++);
    text[size] = 0;
    return *this;
  }
  // Digits come out last first and are then copied backwards: 407 is collected as 7, 0, 4 and
  // appended as "407". The do loop runs at least once, so 0 gives "0".
  Path& operator+=(U32 number) {
    wchar_t digits[12];
    U32 n = 0;
    do {
      digits[n++] = static_cast<wchar_t>(L'0' + number % 10);
      number /= 10;
    } while (number != 0);
    while (n != 0 && size + 1 < 260) text[size++] = digits[--n];
    text[size] = 0;
    return *this;
  }
  // Works on a copy, so a base path can be reused with several suffixes. The temporary lives until
  // the end of the full expression, which lets callers pass its text straight to a system call.
  Path with(const char* suffix) const {
    Path result = *this;
    result += suffix;
    return result;
  }
};

// Replaces an existing file. A short write counts as a failure, and the handle is closed either
// way.
bool writeFile(const Path& path, const Byte* bytes, U32 size) {
  const Handle file = CreateFileW(path.text, kGenericWrite, 0, nullptr, kCreateAlways, 0, nullptr);
  if (file == invalidHandle()) return false;
  Dword written = 0;
  const bool ok = WriteFile(file, bytes, size, &written, nullptr) && written == size;
  CloseHandle(file);
  return ok;
}

// Shares reading and writing because a Reader in this process still has the file open when this is
// called.
bool fileMatches(const Path& path, const Byte* bytes, U32 size) {
  const Handle file = CreateFileW(path.text, kGenericRead, kShareRead | kShareWrite, nullptr,
                                  kOpenExisting, 0, nullptr);
  if (file == invalidHandle()) return false;
  static Byte contents[512];
  Dword read = 0;
  // Asks for the whole 512-byte buffer and not just size bytes, so a longer file shows up as a
  // different read count. The expected size must therefore stay below 512.
  const bool ok = ReadFile(file, contents, sizeof contents, &read, nullptr) && read == size &&
                  sameBytes(contents, bytes, size);
  CloseHandle(file);
  return ok;
}

// The value types hold what the host put in, and their sizes are the header's.
void checkValueTypes() {
  static_assert(sizeof(zib_api::MipData) == 2 * sizeof(void*), "MipData: a pointer, a size");
  static_assert(sizeof(zib_api::MipDataArray) == sizeof(void*), "MipDataArray: one pointer");
  static_assert(sizeof(zib_api::Writer) == sizeof(void*), "Writer: one pointer");
  static_assert(sizeof(zib_api::Reader) == sizeof(void*), "Reader: one pointer");
  const Byte bytes[4] = {1, 2, 3, 4};
  const zib_api::MipData empty;
  check(empty.data() == nullptr && empty.size() == 0, "a default MipData is empty");
  zib_api::MipData view(bytes, 4);
  check(view.data() == bytes && view.size() == 4, "a MipData keeps its pointer and size");
  // Default-constructed first so that the next line runs the assignment operator and not the copy
  // constructor.
  zib_api::MipData assigned;
  assigned = view;
  check(assigned.data() == bytes && assigned.size() == 4, "MipData assignment");

  zib_api::MipDataArray mips;
  check(mips.size() == 0, "a new MipDataArray is empty");
  bool allTaken = true;
  // The push comes first in the && so that it runs for all 64 values even after a refusal. View i
  // has size i, which the index checks below rely on.
  for (U32 i = 0; i < 64; ++i) allTaken = mips.push_back(zib_api::MipData(bytes, i)) && allTaken;
  check(allTaken && mips.size() == 64, "a MipDataArray takes 64 views");
  check(!mips.push_back(view) && mips.size() == 64, "the 65th view is refused");
  check(mips[63].data() == bytes && mips[63].size() == 63, "views come back by index");
  // Clearing the source right after the copy shows that the two arrays do not share their views.
  zib_api::MipDataArray copy(mips);
  mips.clear();
  check(mips.size() == 0 && copy.size() == 64 && copy[5].size() == 5, "copies are separate");
  mips = copy;
  check(mips.size() == 64 && mips[7].size() == 7, "MipDataArray assignment");
}

void checkWrittenCache(const Path& folder) {
  const Path base = folder.with("written");
  sample::writeSampleCache(base.text);
  Byte level[256];
  zib_api::Reader reader(base.text);
  // The writer records level sizes only: its textures are known, but no level is stored.
  check(!reader.getMipMap("no_levels", 1, 1, reinterpret_cast<char*>(level), 1),
        "levels of a written cache are not stored");
  const Handle header = CreateFileW(base.with(".hdr.zib").text, kGenericRead, kShareRead, nullptr,
                                    kOpenExisting, 0, nullptr);
  check(header != invalidHandle(), "the writer made a header");
  if (header != invalidHandle()) CloseHandle(header);
}

// The size may be at most 64, the room in the local buffer.
bool fetch(zib_api::Reader& reader, const char* name, U32 width, U32 height, const Byte* expected,
           U32 size) {
  Byte level[64];
  // Cleared so that bytes left on the stack by an earlier fetch cannot pass for a delivered level.
  for (Byte& byte : level) byte = 0;
  return reader.getMipMap(name, width, height, reinterpret_cast<char*>(level), size) &&
         sameBytes(level, expected, size);
}

// Borrowed pointers into the stack frame of checkCraftedCache, which waits for the threads before
// it returns. The threads change wrong atomically; it is read plainly once they have ended.
struct SharedReader {
  zib_api::Reader* reader;
  const sample::CraftedCache* cache;
  unsigned wrong;
};

// __stdcall is the convention that CreateThread expects; on 32-bit Windows another one would
// unbalance the stack. The 200 rounds split into 67 zlib fetches, 67 of raw level 0 and 66 of raw
// level 2, so decoding and plain reads mix.
Dword __stdcall fetchMany(void* argument) {
  SharedReader& shared = *static_cast<SharedReader*>(argument);
  const sample::CraftedCache& cache = *shared.cache;
  for (U32 round = 0; round < 200; ++round) {
    const U32 pick = round % 3;
    const bool ok = pick == 0   ? fetch(*shared.reader, "zipped", 1, 8, cache.plain, 16)
                    : pick == 1 ? fetch(*shared.reader, "checker", 4, 1, cache.level(0), 64)
                                : fetch(*shared.reader, "checker", 1, 1, cache.level(2), 4);
    if (!ok) __atomic_fetch_add(&shared.wrong, 1u, __ATOMIC_SEQ_CST);
  }
  return 0;
}

// Runs this program again with `arguments`; its exit status, or 255 if it could not start.
Dword runChild(const Path& arguments) {
  Path command;
  // The program's own path may contain spaces, so it is quoted; splitArguments in the child
  // removes the quotes again.
  command += L"\"";
  wchar_t self[260];
  // The call returns the length it wrote, which is the index for the terminator; asking for 259
  // keeps that index inside the array.
  self[GetModuleFileNameW(nullptr, self, 259)] = 0;
  command += self;
  command += L"\" ";
  command += arguments.text;
  StartupInfo startup = {};
  startup.size = sizeof startup;
  ProcessInformation child = {};
  // CreateProcessW may modify the command line, so it gets the array inside Path and not a
  // constant string.
  if (!CreateProcessW(nullptr, command.text, nullptr, nullptr, 0, 0, nullptr, nullptr, &startup,
                      &child)) {
    return 255;
  }
  // The exit code is final only after the process has ended; before that the system reports it as
  // still active.
  WaitForSingleObject(child.process, kInfinite);
  Dword status = 255;
  GetExitCodeProcess(child.process, &status);
  CloseHandle(child.thread);
  CloseHandle(child.process);
  return status;
}

void checkCraftedCache(const Path& folder) {
  const Path base = folder.with("crafted");
  const sample::CraftedCache cache;
  bool written = true;
  cache.writeFiles([&](const char* suffix, const Byte* bytes, U32 size) {
    written = writeFile(base.with(suffix), bytes, size) && written;
  });
  check(written, "the crafted cache is written");

  zib_api::Reader reader(base.text);
  check(reader.openStatus() == zib_api::CacheStatus::Ok, "the Reader says it opened the cache");
  {
    const zib_api::Reader nothing(base.with(".absent").text);
    check(nothing.openStatus() == zib_api::CacheStatus::NoHeader, "and says when there is none");
  }
  check(fetch(reader, "checker", 4, 4, cache.level(0), 64), "raw level 0");
  check(fetch(reader, "checker", 2, 1, cache.level(1), 16), "raw level 1");
  check(fetch(reader, "checker", 1, 1, cache.level(2), 4), "raw level 2");
  check(fetch(reader, "zipped", 8, 8, cache.plain, 16), "zlib level through data file 1");
  check(reader.textureCount() == 2 && sameText(reader.textureName(0), "checker") &&
            sameText(reader.textureName(1), "zipped") && reader.textureName(2) == nullptr,
        "the Reader lists its textures");
  zib_api::TextureInfo info = {};
  check(reader.getTextureInfo("zipped", info) && info.format == zib_api::FormatR8 &&
            info.width == 8 && info.height == 2 && info.levelCount == 1,
        "the Reader describes a texture");
  check(reader.levelSize("checker", 1) == 16 && reader.levelSize("checker", 3) == 0,
        "the Reader gives level sizes");
  Byte level2[4] = {};
  check(reader.getMipLevel("checker", 2, reinterpret_cast<char*>(level2), 4) &&
            sameBytes(level2, cache.level(2), 4),
        "a level by its index");
  // The C functions through the same import library.
  char narrowBase[260];
  for (U32 i = 0; i <= base.size; ++i) narrowBase[i] = static_cast<char>(base.text[i]);
  zib_reader* cReader = nullptr;
  Byte cLevel[16] = {};
  check(sameText(zib_version(), ZIB_API_VERSION_STRING) &&
            zib_reader_open(narrowBase, &cReader) == ZIB_OK &&
            zib_reader_texture_count(cReader) == 2 &&
            zib_reader_get_mip_level(cReader, "zipped", 0, cLevel, 16) == ZIB_OK &&
            sameBytes(cLevel, cache.plain, 16),
        "the C functions read the cache");
  zib_reader_close(cReader);
  check(sameText(zib_api::statusText(zib_api::CacheStatus::Locked), zib_status_text(ZIB_LOCKED)) &&
            sameText(zib_api::statusText(zib_api::CacheStatus::Ok), "ok"),
        "a status reads the same in C++ and in C");
  char small[15];
  check(!reader.getMipMap("checker", 2, 2, small, sizeof small), "a wrong size is refused");
  check(!reader.getMipMap("absent", 1, 1, small, sizeof small), "an unknown name is refused");

  SharedReader shared{&reader, &cache, 0};
  Handle threads[8];
  for (Handle& thread : threads) thread = CreateThread(nullptr, 0, fetchMany, &shared, 0, nullptr);
  for (Handle thread : threads) {
    check(thread != nullptr, "a thread starts");
    if (thread == nullptr) continue;
    WaitForSingleObject(thread, kInfinite);
    CloseHandle(thread);
  }
  check(shared.wrong == 0, "eight threads fetch from one reader");

  // While this Reader holds the data files, another process reads them but writes nothing,
  // not even through a Writer of the same cache.
  Path open = base.with(".0.data.zib");
  Path arguments;
  arguments += "open \"";
  arguments += open.text;
  arguments += "\"";
  check(runChild(arguments) == 1, "a file that a Reader holds opens only for reading");
  Path writeOver;
  writeOver += "write \"";
  writeOver += base.text;
  writeOver += "\"";
  check(runChild(writeOver) == 0, "a Writer runs in another process");
  check(fileMatches(base.with(".0.data.zib"), cache.first.data, cache.first.size) &&
            fileMatches(base.with(".1.data.zib"), cache.second.data, cache.second.size),
        "a Writer in another process changes no data file that a Reader holds");
  check(fetch(reader, "checker", 4, 4, cache.level(0), 64) &&
            fetch(reader, "zipped", 8, 8, cache.plain, 16),
        "the Reader still delivers its levels");
}

// A cache with stored levels, raw and zlib, spread over two data files, made through the
// library and read back byte for byte.
void checkLevelCache(const Path& folder) {
  static Byte bytes[64 * 64 * 4 + 32 * 32 * 4];
  sample::patternBytes(bytes, sizeof bytes, 6);
  for (U32 i = 0; i < 1024; ++i) bytes[i] = 7;  // something for zlib to shrink
  zib_api::MipDataArray levels;
  levels.push_back(zib_api::MipData(bytes, 64 * 64 * 4));
  levels.push_back(zib_api::MipData(bytes + 64 * 64 * 4, 32 * 32 * 4));
  const char* const names[] = {"alpha", "beta", "gamma"};
  const auto fill = [&](zib_api::LevelCacheWriter& writer) {
    bool added = true;
    for (const char* name : names) {
      added = writer.addTexture(name, 3, 64, 64, zib_api::FormatRGBA8, levels) && added;
    }
    check(added, "a LevelCacheWriter takes textures with levels");
    check(writer.commit(), "a LevelCacheWriter commits");
  };
  const bool encodings[] = {false, true};
  for (const bool encode : encodings) {
    const Path base = folder.with(encode ? "levels_zip" : "levels_raw");
    // The raw cache through the constructor taking a bool, the zlib one through the one
    // taking a codec id.
    if (encode) {
      zib_api::LevelCacheWriter writer(base.text, 2, zib_api::CodecZip);
      fill(writer);
    } else {
      zib_api::LevelCacheWriter writer(base.text, 2, false);
      fill(writer);
    }
    zib_api::Reader reader(base.text);
    static Byte level[64 * 64 * 4];
    for (const char* name : names) {
      check(reader.getMipMap(name, 64, 64, reinterpret_cast<char*>(level), 64 * 64 * 4) &&
                sameBytes(level, bytes, 64 * 64 * 4),
            encode ? "zlib level 0 of a level cache" : "raw level 0 of a level cache");
      check(reader.getMipLevel(name, 1, reinterpret_cast<char*>(level), 32 * 32 * 4) &&
                sameBytes(level, bytes + 64 * 64 * 4, 32 * 32 * 4),
            encode ? "zlib level 1 of a level cache" : "raw level 1 of a level cache");
    }
  }
}

// The same levels prepared apart from the writer and added later, through every member of
// PreparedTexture; an abandoned writer leaves nothing.
void checkPreparedLevels(const Path& folder) {
  static Byte bytes[16 * 16 * 4 + 8 * 8 * 4];
  sample::patternBytes(bytes, sizeof bytes, 9);
  zib_api::MipDataArray levels;
  levels.push_back(zib_api::MipData(bytes, 16 * 16 * 4));
  levels.push_back(zib_api::MipData(bytes + 16 * 16 * 4, 8 * 8 * 4));
  const Path base = folder.with("prepared");
  {
    zib_api::LevelCacheWriter writer(base.text, 2, zib_api::CodecZip, 9, zib_api::CompressorZlib);
    check(writer.dataFileCount() == 2 && writer.chooseDataFileCount(),
          "a LevelCacheWriter leaves its data-file count to the commit");
    zib_api::PreparedTexture first;
    check(writer.prepareTexture(16, 16, zib_api::FormatRGBA8, levels, first) &&
              first.failure() == zib_api::CacheStatus::Ok && first.levelCount() == 2 &&
              first.storedBytes() > 0,
          "a LevelCacheWriter prepares a texture");
    zib_api::PreparedTexture moved(static_cast<zib_api::PreparedTexture&&>(first));
    zib_api::PreparedTexture assigned;
    assigned = static_cast<zib_api::PreparedTexture&&>(moved);
    check(first.levelCount() == 0 && assigned.levelCount() == 2, "a prepared texture moves");
    zib_api::PreparedTexture refused;
    check(!writer.prepareTexture(16, 0, zib_api::FormatRGBA8, levels, refused) &&
              refused.failure() == zib_api::CacheStatus::ZeroDimension,
          "preparing says why a texture is refused");
    check(writer.addPrepared("prepared", 1, assigned), "a LevelCacheWriter adds what it prepared");
    check(writer.commit() && writer.dataFileCount() == 1,
          "a LevelCacheWriter of prepared textures commits to the fewest data files");
  }
  zib_api::Reader reader(base.text);
  static Byte level[16 * 16 * 4];
  check(reader.getMipLevel("prepared", 1, reinterpret_cast<char*>(level), 8 * 8 * 4) &&
            sameBytes(level, bytes + 16 * 16 * 4, 8 * 8 * 4),
        "a prepared level reads back");
  const Path gone = folder.with("abandoned");
  {
    zib_api::LevelCacheWriter writer(gone.text, 1, false);
    check(writer.addTexture("lost", 0, 16, 16, zib_api::FormatRGBA8, levels), "an add to give up");
    writer.abandon();
  }
  zib_api::Reader nothing(gone.text);
  check(nothing.openStatus() == zib_api::CacheStatus::NoHeader,
        "an abandoned LevelCacheWriter leaves no cache");
}

// While a Writer holds its data file, no other process opens it at all.
void checkWriterSharing(const Path& folder) {
  const Path base = folder.with("held");
  zib_api::Writer writer(base.text, false);
  const Byte bytes[3] = {1, 2, 3};
  // A writer creates its data file only when it has bytes to store, so one small input is needed
  // before the file can be held.
  writer.addMorvaImageInput("held", zib_api::MipData(bytes, 3));
  Path arguments;
  arguments += "open \"";
  arguments += base.with(".0.data.zib").text;
  arguments += "\"";
  check(runChild(arguments) == 0, "a file that a Writer holds opens for nothing else");
}

// Reserves without committing: this uses up address space, not memory, so the library's own
// allocations are what fails.
void* reserveRange(Size size) { return VirtualAlloc(nullptr, size, kMemReserve, kPageNoAccess); }
// VirtualFree demands a size of 0 when it releases a whole reservation.
void freeRange(void* range) { VirtualFree(range, 0, kMemRelease); }
// No C runtime runs initializers in this program, so a global like this must be set up at compile
// time; the addresses of two functions allow that.
sample::AddressSpaceFiller<decltype(&reserveRange), decltype(&freeRange)> filler{reserveRange,
                                                                                 freeRange};

// While set, the C runtime's allocation functions answer null to the library.
bool starved = false;
void* (*originalMalloc)(Size) = nullptr;
void* (*originalCalloc)(Size, Size) = nullptr;
void* (*originalRealloc)(void*, Size) = nullptr;
void* (*originalAlignedMalloc)(Size, Size) = nullptr;
void* starvableMalloc(Size size) { return starved ? nullptr : originalMalloc(size); }
void* starvableCalloc(Size count, Size size) {
  return starved ? nullptr : originalCalloc(count, size);
}
void* starvableRealloc(void* block, Size size) {
  return starved ? nullptr : originalRealloc(block, size);
}
void* starvableAlignedMalloc(Size size, Size alignment) {
  return starved ? nullptr : originalAlignedMalloc(size, alignment);
}

// Points one import of zib_api.dll from msvcrt at `replacement`, keeping the original.
void makeStarvable(const char* name, void** original, void* replacement) {
  Byte* const base = static_cast<Byte*>(GetModuleHandleW(L"zib_api.dll"));
  if (base == nullptr) return;
  sample::forEachImport(base, "msvcrt.dll", [&](const char* function, Size* slot) {
    if (!sameText(function, name)) return;
    Dword protection = 0;
    VirtualProtect(slot, sizeof *slot, kPageReadWrite, &protection);
    *original = reinterpret_cast<void*>(*slot);
    *slot = reinterpret_cast<Size>(replacement);
    VirtualProtect(slot, sizeof *slot, protection, &protection);
  });
}

// The 32-bit host takes the whole address space. Under 64-bit wine that starves wine itself,
// which then ends the process without a word, so the 64-bit host makes the C runtime's
// allocation functions fail for the library instead (its static C++ runtime included).
void runOutOfMemory() {
  if (sizeof(void*) == 4) {
    filler.fill();
    return;
  }
  if (originalMalloc == nullptr) {
    makeStarvable("malloc", reinterpret_cast<void**>(&originalMalloc),
                  reinterpret_cast<void*>(&starvableMalloc));
    makeStarvable("calloc", reinterpret_cast<void**>(&originalCalloc),
                  reinterpret_cast<void*>(&starvableCalloc));
    makeStarvable("realloc", reinterpret_cast<void**>(&originalRealloc),
                  reinterpret_cast<void*>(&starvableRealloc));
    makeStarvable("_aligned_malloc", reinterpret_cast<void**>(&originalAlignedMalloc),
                  reinterpret_cast<void*>(&starvableAlignedMalloc));
  }
  starved = true;
}

void giveMemoryBack() {
  starved = false;
  filler.release();
}

// Run out of memory, call until the library throws, give memory back.
void checkOutOfMemory(const Path& folder, const char* name) {
  const Path base = folder.with(name);
  zib_api::Writer writer(base.text, false);
  sample::addOutOfMemoryPackage(writer);
  const char* what = nullptr;
  bool baseCaught = false;
  U32 added = 0;
  sample::addTexturesUntilOutOfMemory(writer, added, 1);
  runOutOfMemory();
  try {
    sample::addTexturesUntilOutOfMemory(writer, added, 10000000);
  } catch (const std::bad_alloc& error) {
    what = error.what();
  }
  const U32 before = added;
  try {
    sample::addTexturesUntilOutOfMemory(writer, added, added + 1000);
  } catch (const std::exception&) {
    baseCaught = true;
  }
  giveMemoryBack();
  check(what != nullptr, "out of memory reaches the host as std::bad_alloc");
  check(what != nullptr && sameText(what, "bad allocation"), "what() says \"bad allocation\"");
  check(baseCaught, "out of memory is caught as std::exception too");
  check(before > 0, "textures were added before memory ran out");
  zib_api::MipDataArray mips;
  mips.push_back(zib_api::MipData(nullptr, 64));
  check(writer.addTexture("after", 1, 4, 4, zib_api::FormatRGBA8, mips, "oak", "wood.mvpak"),
        "the Writer works again once memory is back");
}

// The same on a thread of the host's own, which has thrown nothing before.
Dword __stdcall runOutOfMemoryCheck(void* folder) {
  checkOutOfMemory(*static_cast<const Path*>(folder), "oom_thread");
  return 0;
}
void checkOutOfMemoryOnAThread(const Path& folder) {
  const Handle thread =
      CreateThread(nullptr, 0, runOutOfMemoryCheck, const_cast<Path*>(&folder), 0, nullptr);
  check(thread != nullptr, "a thread starts");
  WaitForSingleObject(thread, kInfinite);
  CloseHandle(thread);
}

int runAll() {
  Path folder;
  wchar_t temp[200];
  temp[GetTempPathW(199, temp)] = 0;
  folder += temp;
  folder += "zib_msvc_host_";
  folder += static_cast<U32>(GetCurrentProcessId());
  folder += "_";
  // Wine hands out the same few process ids again: take the first name no earlier run left.
  const Path stem = folder;
  U32 attempt = 0;
  do {
    folder = stem;
    folder += attempt;
  } while (CreateDirectoryW(folder.text, nullptr) == 0 && ++attempt < 1000);
  check(attempt < 1000, "a fresh temporary folder");
  folder += L"\\";

  checkValueTypes();
  checkWrittenCache(folder);
  checkCraftedCache(folder);
  checkLevelCache(folder);
  checkPreparedLevels(folder);
  checkWriterSharing(folder);
  checkOutOfMemory(folder, "oom");
  checkOutOfMemoryOnAThread(folder);

  const char* const names[] = {"written",    "crafted",    "held",       "oom",
                               "oom_thread", "levels_raw", "levels_zip", "prepared"};
  const char* const suffixes[] = {".hdr.zib", ".0.data.zib", ".1.data.zib"};
  for (const char* name : names) {
    for (const char* suffix : suffixes) DeleteFileW(folder.with(name).with(suffix).text);
  }
  folder.text[--folder.size] = 0;
  check(RemoveDirectoryW(folder.text) != 0, "the temporary folder is left empty");
  if (failures != 0) return 1;
  write(kStdOutput, "msvc host ok: zib_api " ZIB_API_VERSION_STRING "\n");
  return 0;
}

// The command line's words after the program's name; quotes group, as the C runtime's do.
U32 splitArguments(wchar_t* line, wchar_t** words, U32 capacity) {
  // Works in place: the words are written over the line they are read from and stay valid as long
  // as it does. Dropped quotes only make the output shorter, so out never passes line. For
  // example, "a b" open becomes the two words a b and open.
  U32 count = 0;
  wchar_t* out = line;
  while (*line != 0) {
    while (*line == L' ' || *line == L'\t') ++line;
    if (*line == 0) break;
    wchar_t* word = out;
    bool quoted = false;
    while (*line != 0 && (quoted || (*line != L' ' && *line != L'\t'))) {
      if (*line == L'"') {
        quoted = !quoted;
      } else {
        *out++ = *line;
      }
      ++line;
    }
    // Steps over the separator before the terminator is written. Without quotes, out and line are
    // at the same place here, and the zero would otherwise look like the end of the whole line.
    if (*line != 0) ++line;
    *out++ = 0;
    // Words beyond the capacity are dropped. With room for 4, run still sees that there are more
    // than the 3 it accepts and prints the usage.
    if (count < capacity) words[count++] = word;
  }
  return count;
}

bool sameWord(const wchar_t* word, const char* expected) {
  while (*word != 0 && *word == static_cast<unsigned char>(*expected)) ++word, ++expected;
  // Both texts must have ended, so a mere prefix does not match.
  return *word == 0 && *expected == 0;
}

int run() {
  wchar_t* words[4];
  const U32 count = splitArguments(GetCommandLineW(), words, 4);
  if (count == 1) return runAll();
  if (count == 3 && sameWord(words[1], "write")) {
    sample::writeSampleCache(words[2]);
    return 0;
  }
  if (count == 3 && sameWord(words[1], "open")) {
    int status = 0;
    const Dword access[] = {kGenericRead, kGenericWrite};
    for (int i = 0; i < 2; ++i) {
      // Each right is requested separately and with full sharing, so a refusal for an existing
      // file comes from the process that holds it. The file is never created here.
      const Handle file = CreateFileW(words[2], access[i], kShareRead | kShareWrite, nullptr,
                                      kOpenExisting, 0, nullptr);
      if (file == invalidHandle()) continue;
      status += 1 << i;
      CloseHandle(file);
    }
    return status;
  }
  write(kStdError, "usage: msvc_host [write BASE | open FILE]\n");
  return 2;
}

}  // namespace

// The linker's entry point. There is no runtime to return to, so the status goes to ExitProcess
// directly.
extern "C" void hostMain() { ExitProcess(static_cast<unsigned>(run())); }
