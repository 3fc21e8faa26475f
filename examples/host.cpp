// A host program of zib_api: builds a cache through Writer, then fetches mip levels of a
// packed cache through Reader from several threads at once. It sees only the public header.
//
// usage: zib_example_host NEW_BASE PACKED_BASE TEXTURE SIZE
//   NEW_BASE     where to build a cache (NEW_BASE.hdr.zib and NEW_BASE.0.data.zib)
//   PACKED_BASE  a cache made by `zib pack`, holding TEXTURE as an RGBA8 square of SIZE
//                pixels with its full mip chain
#include <zib_api/zib_api.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// The library takes wide paths; command-line arguments arrive in the user's code page.
std::wstring widen(const char* path) {
  std::wstring wide(std::mbstowcs(nullptr, path, 0), L'\0');
  std::mbstowcs(wide.data(), path, wide.size());
  return wide;
}

bool buildCache(const std::wstring& base) {
  zib_api::Writer writer(base.c_str(), false);
  bool ok = true;

  // A package archive, two instances of it and an image input the package consumes.
  const char archive[] = "an archive of the procedural engine";
  ok &= writer.addMorvaPackage("wood.mvpak", archive, sizeof archive);
  // Instance data is stored compressed, and only when it gets smaller: parameter texts of
  // some length do, a few bytes would not.
  std::string oak, pine;
  for (int layer = 0; layer < 8; ++layer) {
    const std::string n = std::to_string(layer);
    oak += "layer" + n + ".roughness=0.4;layer" + n + ".grain=fine;layer" + n + ".tint=#8a6a3f;";
    pine += "layer" + n + ".roughness=0.7;layer" + n + ".grain=coarse;layer" + n + ".tint=#c8a56e;";
  }
  ok &= writer.addMorvaInstance("oak", "wood.mvpak", oak.c_str());
  ok &= writer.addMorvaInstance("pine", "wood.mvpak", pine.c_str());
  std::vector<unsigned char> grain(64 * 64);
  for (std::size_t i = 0; i < grain.size(); ++i) grain[i] = static_cast<unsigned char>(i * 7);
  ok &= writer.addMorvaImageInput(
      "grain.r8", zib_api::MipData(grain.data(), static_cast<unsigned int>(grain.size())));

  // Textures are described by their level sizes; the engine makes the pixels later.
  const char* const textures[][2] = {{"oak_albedo", "oak"}, {"pine_albedo", "pine"}};
  unsigned int tag = 1;
  for (const auto& texture : textures) {
    zib_api::MipDataArray mips;
    for (unsigned int side = 256; side >= 1; side /= 2) {
      ok &= mips.push_back(zib_api::MipData(nullptr, side * side * 4));
    }
    ok &= writer.addTexture(texture[0], tag++, 256, 256, zib_api::FormatRGBA8, mips, texture[1],
                            "wood.mvpak");
  }
  return ok;
  // The cache is complete once the writer is destroyed, here.
}

// A cheap fingerprint, so threads can compare what they read.
unsigned long fingerprint(const std::vector<char>& bytes) {
  unsigned long hash = 2166136261ul;
  for (char byte : bytes) hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619ul;
  return hash & 0xFFFFFFFFul;
}

bool readLevels(const std::wstring& base, const char* texture, unsigned int size) {
  zib_api::Reader reader(base.c_str());
  std::vector<unsigned int> sides;
  for (unsigned int side = size; side >= 1; side /= 2) sides.push_back(side);

  // Every thread fetches every level; one Reader serves them all at once.
  constexpr unsigned int kThreads = 8;
  std::vector<std::vector<unsigned long>> seen(kThreads, std::vector<unsigned long>(sides.size()));
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (unsigned int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t round = 0; round < 20; ++round) {
        const std::size_t level = (t + round) % sides.size();
        const unsigned int side = sides[level];
        std::vector<char> pixels(std::size_t{side} * side * 4);
        if (!reader.getMipMap(texture, side, side, pixels.data(),
                              static_cast<unsigned int>(pixels.size()))) {
          ++failures[t];
          continue;
        }
        const unsigned long hash = fingerprint(pixels);
        if (seen[t][level] != 0 && seen[t][level] != hash) ++failures[t];
        seen[t][level] = hash;
      }
    });
  }
  for (auto& thread : threads) thread.join();

  bool ok = true;
  for (std::size_t level = 0; level < sides.size(); ++level) {
    for (unsigned int t = 0; t < kThreads; ++t) {
      if (seen[t][level] != 0 && seen[t][level] != seen[0][level]) ok = false;
    }
    std::printf("  level %zu: %u x %u, fingerprint %08lx\n", level, sides[level], sides[level],
                seen[0][level]);
  }
  for (int failed : failures) ok &= failed == 0;
  std::printf("%u threads fetched %zu levels of %s: %s\n", kThreads, sides.size(), texture,
              ok ? "every read succeeded and all agree" : "FAILED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s NEW_BASE PACKED_BASE TEXTURE SIZE\n", argv[0]);
    return 2;
  }
  std::setlocale(LC_ALL, "");
  const std::wstring newBase = widen(argv[1]);
  const std::wstring packedBase = widen(argv[2]);
  const unsigned int size = static_cast<unsigned int>(std::strtoul(argv[4], nullptr, 10));

  if (!buildCache(newBase)) {
    std::fprintf(stderr, "building the cache at %s failed\n", argv[1]);
    return 1;
  }
  std::printf("built %s.hdr.zib: one package, two instances, one image input, two textures\n",
              argv[1]);

  // The writer records textures by their sizes only, so there are no level bytes to fetch.
  {
    zib_api::Reader reader(newBase.c_str());
    std::vector<char> level(256 * 256 * 4);
    const bool fetched = reader.getMipMap("oak_albedo", 256, 256, level.data(),
                                          static_cast<unsigned int>(level.size()));
    std::printf("oak_albedo from the new cache: %s\n",
                fetched ? "fetched (unexpected)" : "no stored levels, as a writer's cache has");
    if (fetched) return 1;
  }

  std::printf("reading %s from %s:\n", argv[3], argv[2]);
  return readLevels(packedBase, argv[3], size) ? 0 : 1;
}
