// The calls and files that every host program makes, written once for all of them. No
// standard header: a host built for the MSVC ABI here has no C++ standard library.
//
// writeSampleCache: a fixed sequence of Writer calls, so its files and console lines must be
// byte for byte the same whichever platform and compiler made them (scripts/compare-caches.sh).
// CraftedCache: a cache made byte by byte with stored levels, raw and zlib, in two data files.
#ifndef ZIB_API_TESTS_CONSUMER_SAMPLE_CACHE_H
#define ZIB_API_TESTS_CONSUMER_SAMPLE_CACHE_H

#include <zib_api/zib_api.h>

namespace sample {

using Byte = unsigned char;
using U32 = unsigned int;

inline void patternBytes(Byte* out, U32 n, U32 seed) {
  U32 state = seed;
  for (U32 i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    out[i] = static_cast<Byte>(state >> 24);
  }
}

// Every kind of call a host makes, out of order on purpose: an instance and a texture arrive
// before their package, one texture names a package that never comes, and names use bytes
// above 0x7F, which order as unsigned values.
inline void writeSampleCache(const wchar_t* base) {
  static Byte noise[3000], stone[1500], wood[777];
  static char grain[21 * 40 + 1];
  patternBytes(noise, sizeof noise, 1);
  patternBytes(stone, sizeof stone, 2);
  patternBytes(wood, sizeof wood, 3);
  const char* const unit = "grain=0.7;ring=0.125;";
  for (U32 i = 0; i < sizeof grain - 1; ++i) grain[i] = unit[i % 21];
  grain[sizeof grain - 1] = 0;
  const char* const woodData = reinterpret_cast<const char*>(wood);

  zib_api::Writer writer(base, true);
  zib_api::MipDataArray mips;
  writer.addMorvaImageInput("noise.png", zib_api::MipData(noise, sizeof noise));
  writer.addMorvaImageInput("empty.png", zib_api::MipData());
  writer.addMorvaInstance("stone_wet", "stone.mvpak", "wetness=0.9;moss=0.25");
  for (U32 size = 64 * 64 * 4; size >= 4; size /= 4) mips.push_back(zib_api::MipData(0, size));
  writer.addTexture("stone_albedo", 11, 64, 64, zib_api::FormatRGBA8, mips, "stone_wet",
                    "stone.mvpak");
  writer.addMorvaPackage("stone.mvpak", reinterpret_cast<const char*>(stone), sizeof stone);
  writer.addMorvaPackage("wood.mvpak", woodData, sizeof wood);
  writer.addMorvaPackage("wood.mvpak", woodData, sizeof wood);  // refused: already stored
  writer.addMorvaInstance("oak", "wood.mvpak", grain);
  writer.addMorvaInstance("\xC3\xA9rable", "wood.mvpak", "grain=0.3");
  mips.clear();
  mips.push_back(zib_api::MipData(0, 256 * 128));
  mips.push_back(zib_api::MipData(0, 128 * 64));
  writer.addTexture("oak_albedo", 7, 256, 128, zib_api::FormatBC7, mips, "oak", "wood.mvpak");
  writer.addTexture("\xE6\x9C\xA8_normal", 0xFFFFFFFFu, 65537, 3, zib_api::FormatRG8, mips,
                    "\xC3\xA9rable", "wood.mvpak");
  writer.addTexture("lost", 1, 16, 16, zib_api::FormatR8, mips, "nowhere", "missing.mvpak");
  mips.clear();
  writer.addTexture("no_levels", 2, 1, 1, zib_api::FormatUnknown, mips, "oak", "wood.mvpak");
  writer.addMorvaImageInput("noise.png", zib_api::MipData(noise, sizeof noise));
}

struct Bytes {
  Byte data[256];
  U32 size = 0;
  void put(Byte value) { data[size++] = value; }
  void put(const Byte* bytes, U32 n) {
    for (U32 i = 0; i < n; ++i) put(bytes[i]);
  }
  void putU16(U32 value) {
    put(static_cast<Byte>(value));
    put(static_cast<Byte>(value >> 8));
  }
  void putU32(U32 value) {
    putU16(value & 0xFFFFu);
    putU16(value >> 16);
  }
  void putName(const char* name) {
    U32 n = 0;
    while (name[n] != 0) ++n;
    putU32(n);
    put(reinterpret_cast<const Byte*>(name), n);
  }
};

// Two data files: a raw 4 x 4 RGBA texture "checker" with three levels back to back in file
// 0, and an 8 x 2 R8 texture "zipped" with one zlib level behind three other bytes in file 1.
struct CraftedCache {
  Byte checker[64 + 16 + 4];
  Byte plain[16];  // what the zlib level decodes to
  Bytes header, first, second;

  CraftedCache() {
    patternBytes(checker, sizeof checker, 4);
    patternBytes(plain, sizeof plain, 5);
    first.put(checker, sizeof checker);
    second.put(0xEE);
    second.put(0xEE);
    second.put(0xEE);
    const U32 zippedSize = putStoredZlibStream(second);

    header.putU32(0);  // flags: no texture links
    header.putU32(2);  // data files
    header.putU32(2);  // textures, in name order
    header.putName("checker");
    header.put(zib_api::FormatRGBA8);
    header.put(0);  // raw
    header.putU16(4);
    header.putU16(4);
    header.putU32(0);  // data file
    header.putU32(3);  // levels: codec, offset, decoded size
    const U32 offsets[] = {0, 64, 80}, sizes[] = {64, 16, 4};
    for (U32 level = 0; level < 3; ++level) {
      header.put(0);
      header.putU32(offsets[level]);
      header.putU32(sizes[level]);
    }
    header.putName("zipped");
    header.put(zib_api::FormatR8);
    header.put(2);  // encoded
    header.putU16(8);
    header.putU16(2);
    header.putU32(1);
    header.putU32(1);
    header.put(1);  // zlib: codec, offset, stored size, decoded size
    header.putU32(3);
    header.putU32(zippedSize);
    header.putU32(sizeof plain);
  }

  const Byte* level(U32 index) const { return checker + (index == 0 ? 0 : index == 1 ? 64 : 80); }
  static U32 levelSize(U32 index) { return index == 0 ? 64 : index == 1 ? 16 : 4; }

  // Hands each file to write(suffix, bytes, size), which names it after the base path.
  template <class Write>
  void writeFiles(Write write) const {
    write(".hdr.zib", header.data, header.size);
    write(".0.data.zib", first.data, first.size);
    write(".1.data.zib", second.data, second.size);
  }

 private:
  // `plain` in one stored block, so no compressor is needed to make it.
  U32 putStoredZlibStream(Bytes& out) const {
    const U32 start = out.size;
    out.put(0x78);
    out.put(0x01);
    out.put(0x01);
    out.putU16(sizeof plain);
    out.putU16(~U32{sizeof plain} & 0xFFFFu);
    out.put(plain, sizeof plain);
    U32 a = 1, b = 0;
    for (const Byte byte : plain) {
      a = (a + byte) % 65521u;
      b = (b + a) % 65521u;
    }
    const U32 adler = (b << 16) | a;
    for (int shift = 24; shift >= 0; shift -= 8) out.put(static_cast<Byte>(adler >> shift));
    return out.size - start;
  }
};

// Takes every free range of the address space, so that the library's next allocation fails;
// release gives it all back. reserve(size) returns a range or null, free(range) releases it.
template <class Reserve, class Free>
struct AddressSpaceFiller {
  Reserve reserve;
  Free free;
  void* ranges[8192] = {};
  U32 count = 0;

  void fill() {
    const unsigned long long largest = 1ull << (sizeof(void*) == 8 ? 40 : 30);
    for (unsigned long long size = largest; size >= 4096; size /= 2) {
      while (count < 8192) {
        void* range = reserve(static_cast<decltype(sizeof 0)>(size));
        if (range == nullptr) break;
        ranges[count++] = range;
      }
    }
  }
  void release() {
    while (count != 0) free(ranges[--count]);
  }
};

// Whether two C strings hold the same letters, case aside in ASCII.
inline bool sameTextAnyCase(const char* a, const char* b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (; *a != 0 && lower(*a) == lower(*b); ++a, ++b) {
  }
  return lower(*a) == lower(*b);
}

// Calls visit(function, slot) for every function the loaded `module` imports by name from
// `dll`, `slot` being its entry in the import address table (pointer-sized). Walked from the
// module's own headers: a host built without the system's headers has no types for them.
template <class Visit>
void forEachImport(Byte* module, const char* dll, Visit visit) {
  using Slot = decltype(sizeof 0);
  const U32 headers = *reinterpret_cast<const U32*>(module + 0x3C);
  // The optional header follows the signature and the file header; the import table is the
  // second entry of its data directory.
  const Byte* const optional = module + headers + 24;
  const U32 imports = *reinterpret_cast<const U32*>(optional + (sizeof(void*) == 8 ? 112 : 96) + 8);
  if (imports == 0) return;
  for (const U32* entry = reinterpret_cast<const U32*>(module + imports); entry[3] != 0;
       entry += 5) {
    // Without the name table the slots hold addresses only, and no name can be matched.
    if (entry[0] == 0 || !sameTextAnyCase(reinterpret_cast<const char*>(module + entry[3]), dll)) {
      continue;
    }
    const Slot* names = reinterpret_cast<const Slot*>(module + entry[0]);
    Slot* slot = reinterpret_cast<Slot*>(module + entry[4]);
    for (; *names != 0; ++names, ++slot) {
      if ((*names >> (8 * sizeof(Slot) - 1)) != 0) continue;  // by ordinal
      visit(reinterpret_cast<const char*>(module + *names + 2), slot);
    }
  }
}

// Adds textures until the library runs out of memory and throws, at most `limit` of them;
// returns how many it added. Every texture has its package and instance, so commit reports
// no orphans.
inline U32 addTexturesUntilOutOfMemory(zib_api::Writer& writer, U32& added, U32 limit) {
  zib_api::MipDataArray mips;
  mips.push_back(zib_api::MipData(0, 64));
  for (; added < limit; ++added) {
    char name[16] = "texture_";
    U32 at = 8;
    for (U32 n = added;; n /= 26) {
      name[at++] = static_cast<char>('a' + n % 26);
      if (n < 26) break;
    }
    writer.addTexture(name, added, 4, 4, zib_api::FormatRGBA8, mips, "oak", "wood.mvpak");
  }
  return added;
}

// A Writer with the package and instance that addTexturesUntilOutOfMemory links to.
inline void addOutOfMemoryPackage(zib_api::Writer& writer) {
  writer.addMorvaPackage("wood.mvpak", "archive", 7);
  writer.addMorvaInstance("oak", "wood.mvpak", "grain=1");
}

}  // namespace sample

#endif  // ZIB_API_TESTS_CONSUMER_SAMPLE_CACHE_H
