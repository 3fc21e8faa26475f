/*
 * Builds a small cache in memory with known plain bytes for each level, and writes, reads back and
 * removes such files on disk. The constructor fills one data file at a time, noting each level's
 * place in the header record and its plain bytes in allLevels, and encodes the header last, once
 * all records exist. The bytes come from a fixed generator, so the same arguments give the same
 * levels on each run.
 */
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "reliability/cache_model.h"

namespace zib_test {
namespace {

Bytes levelBytes(std::uint8_t seed, std::uint32_t file, std::uint32_t texture, std::uint32_t level,
                 std::uint32_t size) {
  Bytes bytes(size);
  std::uint32_t state = 2166136261u ^ (seed * 16777619u) ^ (file << 20) ^ (texture << 8) ^ level;
  for (auto& byte : bytes) {
    // Unsigned wraparound is intended. The byte below is taken from bit 16 up, since the low bits
    // of such a generator repeat quickly.
    state = state * 1103515245u + 12345u;
    // A small alphabet, so zlib has something to compress.
    byte = static_cast<std::uint8_t>(seed + ((state >> 16) & 0x0F));
  }
  return bytes;
}

Bytes zlibCompress(const Bytes& plain) {
  // length goes in as the room available, here the worst case, and comes out as the bytes written,
  // hence the resize.
  uLongf length = compressBound(static_cast<uLong>(plain.size()));
  Bytes stream(length);
  if (compress(stream.data(), &length, plain.data(), static_cast<uLong>(plain.size())) != Z_OK) {
    throw std::runtime_error("compress");
  }
  stream.resize(length);
  return stream;
}

}  // namespace

// StoredCache::headerBytes() spells this suffix itself, so changing it here alone makes its lookup
// throw.
std::wstring headerPathOf(const std::wstring& basePath) { return basePath + L".hdr.zib"; }

std::wstring dataFilePathOf(const std::wstring& basePath, std::uint32_t n) {
  return basePath + L"." + std::to_wstring(n) + L".data.zib";
}

StoredCache::StoredCache(const std::wstring& basePath, std::uint32_t dataFiles,
                         std::uint32_t texturesPerFile, std::uint8_t seed)
    : base(basePath) {
  WireHeader header;
  header.flags = 0;
  header.dataFileCount = dataFiles;
  for (std::uint32_t file = 0; file < dataFiles; ++file) {
    Bytes data;
    for (std::uint32_t texture = 0; texture < texturesPerFile; ++texture) {
      WireTexture t;
      // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about the chained form.
      t.name.assign(1, static_cast<char>('a' + seed % 26));
      t.name += std::to_string(file);
      t.name += '_';
      t.name += std::to_string(texture);
      t.format = 1;
      t.width = 16;
      t.height = 16;
      t.dataFileIndex = file;
      // File 0 starts with kind 0 and file 1 with kind 1, so even files with few textures differ
      // in their mix.
      const std::uint32_t kind = (file + texture) % 3;
      t.storage = kind == 0 ? 0 : 2;
      // Sides 16, 8, 4, 2, 1 give 256, 64, 16, 4 and 1 bytes; halving 1 gives 0 and ends the loop.
      for (std::uint32_t level = 0, side = 16; side > 0; ++level, side /= 2) {
        Bytes plain = levelBytes(seed, file, texture, level, side * side);
        const Bytes stored = kind == 1 ? zlibCompress(plain) : plain;
        WireBlob b;
        b.codecId = kind == 0 ? 0 : kind == 1 ? 1 : 6;
        // Taken before the level is appended, so it is where the level will start: 0, 256, 320,
        // 336, 340 for a first, uncompressed texture.
        b.offset = static_cast<std::uint32_t>(data.size());
        b.storedSize = static_cast<std::uint32_t>(stored.size());
        b.decodedSize = side * side;
        t.levels.push_back(b);
        data.insert(data.end(), stored.begin(), stored.end());
        // Moves plain away, so it must come after its last use; stored is a separate copy.
        allLevels.push_back({t.name, side, file, std::move(plain)});
      }
      header.textures.push_back(std::move(t));
    }
    fileBytes[dataFilePathOf(base, file)] = std::move(data);
  }
  // Creation order is not name order once a number has two digits: "h10_0" sorts before "h2_0".
  // allLevels keeps creation order.
  std::sort(header.textures.begin(), header.textures.end(),
            [](const WireTexture& l, const WireTexture& r) { return l.name < r.name; });
  fileBytes[headerPathOf(base)] = encodeHeader(header);
}

// Replaces the files in the map and leaves others alone; a test that needs an exact state calls
// removeCacheFiles first.
void writeFiles(const FileMap& files) {
  for (const auto& [path, bytes] : files) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
}

// An existing empty file gives empty Bytes; nullopt means it could not be opened.
std::optional<Bytes> readFile(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void removeCacheFiles(const std::wstring& basePath) {
  const std::filesystem::path base(basePath);
  const std::string stem = base.filename().string();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(base.parent_path(), error)) {
    // Searching from position 0 only makes this a prefix test, so "cache" also matches
    // "cache2.hdr.zib".
    if (entry.path().filename().string().rfind(stem, 0) == 0) {
      std::filesystem::remove(entry.path(), error);
    }
  }
}

}  // namespace zib_test
