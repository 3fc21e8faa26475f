// Shared by the fuzz targets: the library brought up once, a cursor over the fuzzer's bytes,
// and an independent model of what a cache must deliver, to check the reader against.
#ifndef ZIB_FUZZ_FUZZ_SUPPORT_H
#define ZIB_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/cache_index.h"

namespace zib_fuzz {

// Loads the library the first time; it stays loaded for the life of the process.
void loadLibraryOnce();

// Reads little-endian values from the front of the input; zeros once it runs dry.
class ByteSource {
 public:
  ByteSource(const std::uint8_t* bytes, std::size_t size) : data(bytes), left(size) {}
  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  // Up to n bytes (fewer when the input ends).
  std::vector<std::uint8_t> bytes(std::size_t n);
  std::vector<std::uint8_t> rest();
  bool empty() const { return left == 0; }

 private:
  const std::uint8_t* data;
  std::size_t left;
};

// A cache as the fuzzer describes it: u32 header length, the header; u8 data-file count (at
// most 4), then per file u8 number (below 8), u32 length and the bytes.
struct FuzzedCache {
  std::vector<std::uint8_t> header;
  std::vector<std::optional<std::vector<std::uint8_t>>> dataFiles;  // by number, 8 slots
};
FuzzedCache readFuzzedCache(ByteSource& input);

// Aborts with a message; a fuzzer reports it as a crash with the input that caused it.
[[noreturn]] void fail(const char* what);

// What a correct reader delivers for one request, worked out from the index and the data
// files alone: the level chosen by the quotient of the larger dimensions, read raw or
// decoded by zlib's own uncompress (codec 1) or copied (codec 6), exactly decodedSize bytes,
// which must be the buffer's size. Nothing when no level can be delivered.
std::optional<std::vector<std::uint8_t>> expectedLevel(
    const TextureCache::CacheIndex& index,
    const std::vector<std::optional<std::vector<std::uint8_t>>>& dataFiles, const std::string& name,
    std::uint32_t width, std::uint32_t height, std::uint32_t bufferSize);

// Field by field, the in-memory-only instanceBlobIndex left out.
bool sameTextures(const TextureCache::TextureTable& left, const TextureCache::TextureTable& right);

// Asks the reader for every level of the first textures of `index` (and a few requests that
// must fail) and checks each answer against expectedLevel: a true must carry exactly the
// expected bytes, and a level that can be delivered must be. Levels above `maxLevelSize`
// bytes are skipped.
template <typename Reader>
void checkEveryLevel(Reader& reader, const TextureCache::CacheIndex& index,
                     const std::vector<std::optional<std::vector<std::uint8_t>>>& dataFiles,
                     std::size_t maxTextures, std::uint32_t maxLevelSize);

// The bytes a level of `entry` decodes to, worked out from the data files alone; nothing
// when they cannot be delivered (outside its data file, an unknown codec, a stream that is
// damaged or does not fill exactly decodedSize bytes, a storage kind without levels).
std::optional<std::vector<std::uint8_t>> levelContent(
    const TextureCache::CacheIndex& index,
    const std::vector<std::optional<std::vector<std::uint8_t>>>& dataFiles,
    const TextureCache::TextureEntry& entry, std::uint32_t level);

// The level the request chooses, or nothing when it chooses none.
std::optional<std::uint32_t> chosenLevel(const TextureCache::TextureEntry& entry,
                                         std::uint32_t width, std::uint32_t height);

// One answer of the reader against the model. `buffer` is what the reader filled.
void checkAnswer(bool delivered, const std::vector<std::uint8_t>& buffer,
                 const std::optional<std::vector<std::uint8_t>>& expected);

template <typename Reader>
void checkEveryLevel(Reader& reader, const TextureCache::CacheIndex& index,
                     const std::vector<std::optional<std::vector<std::uint8_t>>>& dataFiles,
                     std::size_t maxTextures, std::uint32_t maxLevelSize) {
  std::size_t seen = 0;
  for (const auto& [name, entry] : index.textures) {
    if (seen++ == maxTextures) break;
    // A name with a 0 byte cannot be asked for through a C string.
    if (name.find('\0') != std::string::npos) continue;
    const std::uint32_t larger = entry.width > entry.height ? entry.width : entry.height;
    for (std::uint32_t level = 0; level < entry.mipLevels.size() && level < 16; ++level) {
      const std::uint32_t side = larger >> level;
      const std::uint32_t size = entry.mipLevels[level].decodedSize;
      if (size > maxLevelSize) continue;
      std::vector<std::uint8_t> buffer(size == 0 ? 1 : size, 0x5A);
      const bool delivered =
          reader.getMipMap(name.c_str(), side, side, reinterpret_cast<char*>(buffer.data()), size);
      buffer.resize(size);
      checkAnswer(delivered, buffer, expectedLevel(index, dataFiles, name, side, side, size));
      // One byte short: false, unless the request chooses another level of that size.
      if (size > 0) {
        buffer.assign(size - 1 == 0 ? 1 : size - 1, 0x5A);
        const bool shortDelivered = reader.getMipMap(
            name.c_str(), side, side, reinterpret_cast<char*>(buffer.data()), size - 1);
        buffer.resize(size - 1);
        checkAnswer(shortDelivered, buffer,
                    expectedLevel(index, dataFiles, name, side, side, size - 1));
      }
    }
    if (reader.getMipMap(name.c_str(), 1, 1, nullptr, 0)) fail("a null buffer was filled");
  }
}

}  // namespace zib_fuzz

#endif  // ZIB_FUZZ_FUZZ_SUPPORT_H
