#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "reliability/cache_model.h"

namespace zib_test {
namespace {

class Encoder {
 public:
  void u8(std::uint32_t v) { out.push_back(static_cast<std::uint8_t>(v)); }
  void u16(std::uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(std::uint32_t v) {
    u16(v);
    u16(v >> 16);
  }
  void string(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  void blob(const WireBlob& b) {
    u8(b.codecId);
    u32(b.offset);
    if (b.codecId != 0) u32(b.storedSize);
    u32(b.decodedSize);
  }
  Bytes out;
};

// Throws on any field that does not fit; parseHeader turns that into nothing.
class Decoder {
 public:
  explicit Decoder(const Bytes& bytes) : in(bytes) {}
  std::uint32_t u8() {
    if (at >= in.size()) throw std::out_of_range("header");
    return in[at++];
  }
  std::uint32_t u16() {
    const std::uint32_t low = u8();
    return low | (u8() << 8);
  }
  std::uint32_t u32() {
    const std::uint32_t low = u16();
    return low | (u16() << 16);
  }
  // A count whose elements cannot all fit is refused before anything is reserved.
  std::uint32_t count(std::size_t smallest) {
    const std::uint32_t n = u32();
    if (n > (in.size() - at) / smallest) throw std::out_of_range("count");
    return n;
  }
  std::string string() {
    const std::uint32_t n = count(1);
    std::string s(in.begin() + static_cast<std::ptrdiff_t>(at),
                  in.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return s;
  }
  WireBlob blob() {
    WireBlob b;
    b.codecId = u8();
    b.offset = u32();
    if (b.codecId != 0) b.storedSize = u32();
    b.decodedSize = u32();
    if (b.storedSize == 0) b.storedSize = b.decodedSize;
    return b;
  }
  bool done() const { return at == in.size(); }

 private:
  const Bytes& in;
  std::size_t at = 0;
};

Bytes levelBytes(std::uint8_t seed, std::uint32_t file, std::uint32_t texture, std::uint32_t level,
                 std::uint32_t size) {
  Bytes bytes(size);
  std::uint32_t state = 2166136261u ^ (seed * 16777619u) ^ (file << 20) ^ (texture << 8) ^ level;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    // A small alphabet, so zlib has something to compress.
    byte = static_cast<std::uint8_t>(seed + ((state >> 16) & 0x0F));
  }
  return bytes;
}

Bytes zlibCompress(const Bytes& plain) {
  uLongf length = compressBound(static_cast<uLong>(plain.size()));
  Bytes stream(length);
  if (compress(stream.data(), &length, plain.data(), static_cast<uLong>(plain.size())) != Z_OK) {
    throw std::runtime_error("compress");
  }
  stream.resize(length);
  return stream;
}

}  // namespace

Bytes encodeHeader(const WireHeader& header) {
  Encoder e;
  e.u32(header.flags);
  e.u32(header.dataFileCount);
  e.u32(static_cast<std::uint32_t>(header.textures.size()));
  for (const WireTexture& t : header.textures) {
    e.string(t.name);
    e.u8(t.format);
    e.u8(t.storage);
    e.u16(t.width);
    e.u16(t.height);
    if (header.dataFileCount > 1) e.u32(t.dataFileIndex);
    e.u32(static_cast<std::uint32_t>(t.levels.size()));
    for (const WireBlob& b : t.levels) e.blob(b);
    if ((header.flags & 2u) != 0) {
      e.u32(static_cast<std::uint32_t>(t.instanceEntryIndex));
      e.u32(t.packageRecordIndex);
      e.u32(t.tag);
    }
  }
  if ((header.flags & 1u) != 0) {
    e.u32(static_cast<std::uint32_t>(header.names.size()));
    for (const std::string& n : header.names) e.string(n);
  }
  e.u32(static_cast<std::uint32_t>(header.packageRecords.size()));
  for (const auto& record : header.packageRecords) {
    e.u8(3);
    e.u32(static_cast<std::uint32_t>(record.size()));
    for (const WireBlob& b : record) e.blob(b);
  }
  if ((header.flags & 4u) != 0) {
    e.u32(static_cast<std::uint32_t>(header.imageInputs.size()));
    for (const WireImageInput& input : header.imageInputs) {
      e.string(input.name);
      e.u32(input.useCount);
      e.blob(input.blob);
    }
  }
  return e.out;
}

std::optional<WireHeader> parseHeader(const Bytes& bytes) {
  try {
    Decoder d(bytes);
    WireHeader header;
    header.flags = d.u32();
    header.dataFileCount = d.u32();
    for (std::uint32_t n = d.count(14); n > 0; --n) {
      WireTexture t;
      t.name = d.string();
      t.format = d.u8();
      t.storage = d.u8();
      t.width = d.u16();
      t.height = d.u16();
      if (header.dataFileCount > 1) t.dataFileIndex = d.u32();
      for (std::uint32_t m = d.count(9); m > 0; --m) t.levels.push_back(d.blob());
      if ((header.flags & 2u) != 0) {
        t.instanceEntryIndex = static_cast<std::int32_t>(d.u32());
        t.packageRecordIndex = d.u32();
        t.tag = d.u32();
      }
      header.textures.push_back(std::move(t));
    }
    if ((header.flags & 1u) != 0) {
      for (std::uint32_t n = d.count(4); n > 0; --n) header.names.push_back(d.string());
    }
    for (std::uint32_t n = d.count(5); n > 0; --n) {
      d.u8();
      std::vector<WireBlob> record;
      for (std::uint32_t e = d.count(9); e > 0; --e) record.push_back(d.blob());
      header.packageRecords.push_back(std::move(record));
    }
    if ((header.flags & 4u) != 0) {
      for (std::uint32_t n = d.count(17); n > 0; --n) {
        WireImageInput input;
        input.name = d.string();
        input.useCount = d.u32();
        input.blob = d.blob();
        header.imageInputs.push_back(std::move(input));
      }
    }
    if (!d.done()) return std::nullopt;
    return header;
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
}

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
      const std::uint32_t kind = (file + texture) % 3;
      t.storage = kind == 0 ? 0u : 2u;
      for (std::uint32_t level = 0, side = 16; side > 0; ++level, side /= 2) {
        Bytes plain = levelBytes(seed, file, texture, level, side * side);
        const Bytes stored = kind == 1 ? zlibCompress(plain) : plain;
        WireBlob b;
        b.codecId = kind == 0 ? 0u : kind == 1 ? 1u : 6u;
        b.offset = static_cast<std::uint32_t>(data.size());
        b.storedSize = static_cast<std::uint32_t>(stored.size());
        b.decodedSize = side * side;
        t.levels.push_back(b);
        data.insert(data.end(), stored.begin(), stored.end());
        allLevels.push_back({t.name, side, file, std::move(plain)});
      }
      header.textures.push_back(std::move(t));
    }
    fileBytes[dataFilePathOf(base, file)] = std::move(data);
  }
  std::sort(header.textures.begin(), header.textures.end(),
            [](const WireTexture& l, const WireTexture& r) { return l.name < r.name; });
  fileBytes[headerPathOf(base)] = encodeHeader(header);
}

void writeFiles(const FileMap& files) {
  for (const auto& [path, bytes] : files) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
}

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
    if (entry.path().filename().string().rfind(stem, 0) == 0) {
      std::filesystem::remove(entry.path(), error);
    }
  }
}

}  // namespace zib_test
