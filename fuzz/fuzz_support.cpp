/*
 * Parses fuzz input into a cache and models, without the library's reader, which bytes a texture
 * request should deliver. ByteSource hands out the input front to back, and readFuzzedCache cuts
 * it into header bytes and data files. expectedLevel finds the texture, lets chosenLevel pick a
 * mip level and has levelContent extract or decompress its bytes; an empty optional means no
 * delivery. checkAnswer compares that with the reader's answer, and a mismatch ends the process
 * through fail.
 */
#include "fuzz_support.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/library.h"

namespace zib_fuzz {

void loadLibraryOnce() {
  // The initializer of a function-local static runs once, so a call per fuzz input loads the
  // library a single time.
  static const bool loaded = [] {
    TextureCache::loadLibrary();
    return true;
  }();
  (void)loaded;
}

std::uint8_t ByteSource::u8() {
  // An exhausted source yields zeros instead of failing, so a truncated input still parses to the
  // end.
  if (left == 0) return 0;
  --left;
  return *data++;
}

std::uint16_t ByteSource::u16() {
  // The low byte is read in a statement of its own because the operands of | have no fixed
  // evaluation order; bytes 34 12 give 0x1234.
  const std::uint16_t low = u8();
  return static_cast<std::uint16_t>(low | (u8() << 8));
}

std::uint32_t ByteSource::u32() {
  const std::uint32_t low = u16();
  return low | (static_cast<std::uint32_t>(u16()) << 16);
}

std::vector<std::uint8_t> ByteSource::bytes(std::size_t n) {
  n = std::min(n, left);
  std::vector<std::uint8_t> result(data, data + n);
  data += n;
  left -= n;
  return result;
}

std::vector<std::uint8_t> ByteSource::rest() { return bytes(left); }

void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

bool sameTextures(const TextureCache::TextureTable& left, const TextureCache::TextureTable& right) {
  if (left.size() != right.size()) return false;
  // Both tables are walked in step; the equal sizes keep this iterator from reaching the end
  // early.
  auto other = right.begin();
  for (const auto& [name, entry] : left) {
    const TextureCache::TextureEntry& match = other->second;
    if (name != other->first || entry.format != match.format || entry.storage != match.storage ||
        entry.width != match.width || entry.height != match.height ||
        entry.dataFileIndex != match.dataFileIndex ||
        entry.instanceEntryIndex != match.instanceEntryIndex ||
        entry.packageRecordIndex != match.packageRecordIndex || entry.tag != match.tag ||
        entry.mipLevels.size() != match.mipLevels.size()) {
      return false;
    }
    for (std::size_t level = 0; level < entry.mipLevels.size(); ++level) {
      const TextureCache::BlobEntry& a = entry.mipLevels[level];
      const TextureCache::BlobEntry& b = match.mipLevels[level];
      if (a.codecId != b.codecId || a.offset != b.offset || a.storedSize != b.storedSize ||
          a.decodedSize != b.decodedSize) {
        return false;
      }
    }
    ++other;
  }
  return true;
}

void checkAnswer(bool delivered, const std::vector<std::uint8_t>& buffer,
                 const std::optional<std::vector<std::uint8_t>>& expected) {
  if (delivered && !expected) fail("true for a level that cannot be delivered");
  // Dereferencing expected is valid here because fail aborts, so a delivery without an expected
  // level stops at the line above.
  if (delivered && buffer != *expected) fail("true with other bytes than the index names");
  if (!delivered && expected) fail("false for a level the cache holds");
}

std::optional<std::uint32_t> chosenLevel(const TextureCache::TextureEntry& entry,
                                         std::uint32_t width, std::uint32_t height) {
  const std::uint32_t larger = std::max<std::uint32_t>(entry.width, entry.height);
  const std::uint32_t requested = std::max(width, height);
  if (requested == 0) return std::nullopt;
  const std::uint32_t quotient = larger / requested;
  if (quotient == 0) return std::nullopt;
  // The level is the position of the quotient's lowest set bit: for a 256-pixel texture, a request
  // of 64 gives 4 and level 2, while 80 gives 3 and level 0. A quotient of 0 has no set bit to end
  // the loop, hence the return above.
  std::uint32_t level = 0;
  while (((quotient >> level) & 1u) == 0) ++level;
  if (level >= entry.mipLevels.size()) return std::nullopt;
  return level;
}

FuzzedCache readFuzzedCache(ByteSource& input) {
  FuzzedCache cache;
  cache.header = input.bytes(input.u32());
  cache.dataFiles.resize(8);
  const unsigned count = std::min<unsigned>(input.u8(), 4);
  for (unsigned i = 0; i < count; ++i) {
    // Numbers wrap into the eight slots, and a repeated number replaces the earlier file. Slots
    // left empty count as missing files in levelContent.
    const std::uint32_t number = input.u8() % 8u;
    cache.dataFiles[number] = input.bytes(input.u32());
  }
  return cache;
}

std::optional<std::vector<std::uint8_t>> levelContent(
    const TextureCache::CacheIndex& index,
    const std::vector<std::optional<std::vector<std::uint8_t>>>& dataFiles,
    const TextureCache::TextureEntry& entry, std::uint32_t level) {
  if (level >= entry.mipLevels.size()) return std::nullopt;
  const TextureCache::BlobEntry& blob = entry.mipLevels[level];
  const std::uint32_t fileNumber = entry.dataFileIndex;
  if (fileNumber >= index.dataFileCount || fileNumber >= dataFiles.size() ||
      !dataFiles[fileNumber]) {
    return std::nullopt;
  }
  const std::vector<std::uint8_t>& file = *dataFiles[fileNumber];
  const auto span = [&](std::uint32_t length) -> std::optional<std::vector<std::uint8_t>> {
    // Checking the offset first keeps the unsigned subtraction from wrapping.
    if (blob.offset > file.size() || file.size() - blob.offset < length) return std::nullopt;
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(blob.offset);
    return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(length));
  };
  if (entry.storage == TextureCache::Raw) return span(blob.decodedSize);
  if (entry.storage != TextureCache::Encoded || blob.storedSize == 0) return std::nullopt;
  const std::optional<std::vector<std::uint8_t>> stored = span(blob.storedSize);
  if (!stored) return std::nullopt;
  if (blob.codecId == 6) {
    if (stored->size() != blob.decodedSize) return std::nullopt;
    return stored;
  }
  if (blob.codecId != 1) return std::nullopt;
  std::vector<std::uint8_t> decoded(std::max<std::uint32_t>(blob.decodedSize, 1));
  // Goes in as the capacity and comes back as the length produced, so too long a stream fails in
  // uncompress and too short a one fails the comparison.
  uLongf decodedLength = blob.decodedSize;
  if (uncompress(decoded.data(), &decodedLength, stored->data(),
                 static_cast<uLong>(stored->size())) != Z_OK ||
      decodedLength != blob.decodedSize) {
    return std::nullopt;
  }
  decoded.resize(blob.decodedSize);
  return decoded;
}

std::optional<std::vector<std::uint8_t>> expectedLevel(
    const TextureCache::CacheIndex& index,
    const std::vector<std::optional<std::vector<std::uint8_t>>>& dataFiles, const std::string& name,
    std::uint32_t width, std::uint32_t height, std::uint32_t bufferSize) {
  const auto found = index.textures.find(name);
  if (found == index.textures.end()) return std::nullopt;
  const TextureCache::TextureEntry& entry = found->second;
  const std::optional<std::uint32_t> level = chosenLevel(entry, width, height);
  if (!level || entry.mipLevels[*level].decodedSize != bufferSize) return std::nullopt;
  return levelContent(index, dataFiles, entry, *level);
}

}  // namespace zib_fuzz
