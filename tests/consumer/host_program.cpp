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

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

int failures = 0;

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "host program: FAILED: %s\n", what);
  ++failures;
}

Bytes patternBytes(std::size_t n, std::uint32_t seed) {
  Bytes bytes(n);
  std::uint32_t state = seed;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

std::string repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// Every kind of call a host makes, out of order on purpose: an instance and a texture arrive
// before their package, one texture names a package that never comes, and names use bytes
// above 0x7F, which order as unsigned values.
void writeSampleCache(const std::wstring& base) {
  const Bytes noise = patternBytes(3000, 1);
  const Bytes stone = patternBytes(1500, 2);
  const Bytes wood = patternBytes(777, 3);
  const char* const woodData = reinterpret_cast<const char*>(wood.data());
  zib_api::Writer writer(base.c_str(), true);
  zib_api::MipDataArray mips;
  writer.addMorvaImageInput("noise.png", zib_api::MipData(noise.data(), 3000));
  writer.addMorvaImageInput("empty.png", zib_api::MipData());
  writer.addMorvaInstance("stone_wet", "stone.mvpak", "wetness=0.9;moss=0.25");
  for (unsigned size = 64 * 64 * 4; size >= 4; size /= 4)
    mips.push_back(zib_api::MipData(nullptr, size));
  writer.addTexture("stone_albedo", 11, 64, 64, zib_api::FormatRGBA8, mips, "stone_wet",
                    "stone.mvpak");
  writer.addMorvaPackage("stone.mvpak", reinterpret_cast<const char*>(stone.data()), 1500);
  writer.addMorvaPackage("wood.mvpak", woodData, 777);
  writer.addMorvaPackage("wood.mvpak", woodData, 777);  // refused: already stored
  writer.addMorvaInstance("oak", "wood.mvpak", repeated("grain=0.7;ring=0.125;", 40).c_str());
  writer.addMorvaInstance("\xC3\xA9rable", "wood.mvpak", "grain=0.3");
  mips.clear();
  mips.push_back(zib_api::MipData(nullptr, 256 * 128));
  mips.push_back(zib_api::MipData(nullptr, 128 * 64));
  writer.addTexture("oak_albedo", 7, 256, 128, zib_api::FormatBC7, mips, "oak", "wood.mvpak");
  writer.addTexture("\xE6\x9C\xA8_normal", 0xFFFFFFFFu, 65537, 3, zib_api::FormatRG8, mips,
                    "\xC3\xA9rable", "wood.mvpak");
  writer.addTexture("lost", 1, 16, 16, zib_api::FormatR8, mips, "nowhere", "missing.mvpak");
  mips.clear();
  writer.addTexture("no_levels", 2, 1, 1, zib_api::FormatUnknown, mips, "oak", "wood.mvpak");
  writer.addMorvaImageInput("noise.png", zib_api::MipData(noise.data(), 3000));
}

// The library names its files by appending to the base path; so does this program.
fs::path withSuffix(const fs::path& base, const char* suffix) {
  fs::path file = base;
  file += suffix;
  return file;
}

void writeFile(const fs::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void putU16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putU32(Bytes& out, std::uint32_t value) {
  putU16(out, value & 0xFFFFu);
  putU16(out, value >> 16);
}

void putName(Bytes& out, const std::string& name) {
  putU32(out, static_cast<std::uint32_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
}

// A zlib stream holding `raw` in one stored block, so no compressor is needed to make it.
Bytes storedZlibStream(const Bytes& raw) {
  Bytes stream = {0x78, 0x01, 0x01};
  const auto length = static_cast<std::uint32_t>(raw.size());
  putU16(stream, length);
  putU16(stream, ~length & 0xFFFFu);
  stream.insert(stream.end(), raw.begin(), raw.end());
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const std::uint8_t byte : raw) {
    a = (a + byte) % 65521u;
    b = (b + a) % 65521u;
  }
  const std::uint32_t adler = (b << 16) | a;
  for (int shift = 24; shift >= 0; shift -= 8) {
    stream.push_back(static_cast<std::uint8_t>(adler >> shift));
  }
  return stream;
}

struct CraftedCache {
  Bytes checker;  // levels 0, 1, 2 of a 4 x 4 RGBA texture, back to back in data file 0
  Bytes plain;    // what the zlib level of data file 1 decodes to
};

// Two data files: a raw 4 x 4 texture with three levels in file 0, and an 8 x 2 texture with
// one zlib-encoded level behind three bytes of something else in file 1.
CraftedCache writeCraftedCache(const fs::path& base) {
  CraftedCache cache{patternBytes(64 + 16 + 4, 4), patternBytes(16, 5)};
  const Bytes zipped = storedZlibStream(cache.plain);
  Bytes header;
  putU32(header, 0);  // flags: no texture links
  putU32(header, 2);  // data files
  putU32(header, 2);  // textures, in name order
  putName(header, "checker");
  header.push_back(zib_api::FormatRGBA8);
  header.push_back(0);  // raw
  putU16(header, 4);
  putU16(header, 4);
  putU32(header, 0);  // data file
  putU32(header, 3);  // levels: codec, offset, decoded size
  for (const std::uint32_t level : {0u, 1u, 2u}) {
    header.push_back(0);
    putU32(header, level == 0 ? 0 : level == 1 ? 64 : 80);
    putU32(header, level == 0 ? 64 : level == 1 ? 16 : 4);
  }
  putName(header, "zipped");
  header.push_back(zib_api::FormatR8);
  header.push_back(2);  // encoded
  putU16(header, 8);
  putU16(header, 2);
  putU32(header, 1);
  putU32(header, 1);
  header.push_back(1);  // zlib: codec, offset, stored size, decoded size
  putU32(header, 3);
  putU32(header, static_cast<std::uint32_t>(zipped.size()));
  putU32(header, 16);
  writeFile(withSuffix(base, ".hdr.zib"), header);

  Bytes second = {0xEE, 0xEE, 0xEE};
  second.insert(second.end(), zipped.begin(), zipped.end());
  writeFile(withSuffix(base, ".0.data.zib"), cache.checker);
  writeFile(withSuffix(base, ".1.data.zib"), second);
  return cache;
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
  const CraftedCache cache = writeCraftedCache(base);
  const Bytes level0(cache.checker.begin(), cache.checker.begin() + 64);
  const Bytes level1(cache.checker.begin() + 64, cache.checker.begin() + 80);
  const Bytes level2(cache.checker.begin() + 80, cache.checker.end());

  zib_api::Reader reader(wideBase.c_str());
  check(fetch(reader, "checker", 4, 4, level0), "raw level 0");
  check(fetch(reader, "checker", 2, 1, level1), "raw level 1");
  check(fetch(reader, "checker", 1, 1, level2), "raw level 2");
  check(fetch(reader, "zipped", 8, 8, cache.plain), "zlib level through data file 1");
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
        const bool ok = (round + t) % 3 == 0   ? fetch(reader, "zipped", 1, 8, cache.plain)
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
  writeSampleCache(base.wstring());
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
    writeSampleCache(fs::path(argv[2]).wstring());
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
