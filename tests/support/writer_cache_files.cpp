/*
 * Reads a cache header back into plain structures and fetches the bytes its blobs point to, so
 * that tests can check files independently of the library's reader. One cursor walks the header in
 * file order, and a failed read marks it for good, so the parser checks the outcome once at the
 * end. Blobs are then resolved against a data file, with zlib undoing compression where the codec
 * asks for it.
 */
#include "support/writer_cache_files.h"

#include <zlib.h>

namespace zib_test {
namespace {

// Keeps a reference to the source, which must outlive it. Once good is false it stays false, even
// if a later, smaller read would fit.
class Cursor {
 public:
  explicit Cursor(const std::vector<std::uint8_t>& source) : bytes(source) {}

  bool ok() const { return good; }
  bool atEnd() const { return at == bytes.size(); }

  // Lowest byte first: the bytes 34 12 read with width 2 give 0x1234. Running out midway gives 0,
  // not a partial value.
  std::uint32_t little(int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
      if (at >= bytes.size()) {
        good = false;
        return 0;
      }
      value |= static_cast<std::uint32_t>(bytes[at++]) << (8 * i);
    }
    return value;
  }
  std::uint8_t u8() { return static_cast<std::uint8_t>(little(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(little(2)); }
  std::uint32_t u32() { return little(4); }

  std::string text() {
    const std::uint32_t length = u32();
    // Comparing with the remaining bytes avoids the overflow that at + length could have; at never
    // passes the size, so the subtraction cannot wrap.
    if (!good || bytes.size() - at < length) {
      good = false;
      return {};
    }
    std::string result(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    return result;
  }

  // The layout depends on the codec: codec 0 has no stored size field. A stored size of 0, absent
  // or read as such, is replaced by the decoded size.
  HeaderBlob blob() {
    HeaderBlob entry;
    entry.codecId = u8();
    entry.offset = u32();
    if (entry.codecId != 0) entry.storedSize = u32();
    entry.decodedSize = u32();
    if (entry.storedSize == 0) entry.storedSize = entry.decodedSize;
    return entry;
  }

  std::vector<HeaderBlob> blobs() {
    std::vector<HeaderBlob> list;
    const std::uint32_t count = u32();
    // The check of good ends the loop soon after the data runs out, however large the count claims
    // to be.
    for (std::uint32_t i = 0; good && i < count; ++i) list.push_back(blob());
    return list;
  }

 private:
  const std::vector<std::uint8_t>& bytes;
  std::size_t at = 0;
  bool good = true;
};

}  // namespace

std::optional<WriterHeader> parseWriterHeader(const std::vector<std::uint8_t>& bytes) {
  Cursor in(bytes);
  WriterHeader header;
  header.flags = in.u32();
  header.dataFileCount = in.u32();
  const std::uint32_t textureCount = in.u32();
  for (std::uint32_t i = 0; in.ok() && i < textureCount; ++i) {
    HeaderTexture texture;
    texture.name = in.text();
    texture.format = in.u8();
    texture.storage = in.u8();
    texture.width = in.u16();
    texture.height = in.u16();
    // The index is present only when there is more than one data file; reading it regardless would
    // shift every later field.
    if (header.dataFileCount > 1) texture.dataFileIndex = in.u32();
    texture.levels = in.blobs();
    // Flag 0x2 adds three fields to each texture, 0x1 a list of names after the textures, and 0x4
    // the image inputs at the end.
    if ((header.flags & 0x2) != 0) {
      texture.instanceEntryIndex = static_cast<std::int32_t>(in.u32());
      texture.packageRecordIndex = in.u32();
      texture.tag = in.u32();
    }
    header.textures.push_back(texture);
  }
  if ((header.flags & 0x1) != 0) {
    const std::uint32_t nameCount = in.u32();
    for (std::uint32_t i = 0; in.ok() && i < nameCount; ++i) header.names.push_back(in.text());
  }
  const std::uint32_t packageCount = in.u32();
  for (std::uint32_t i = 0; in.ok() && i < packageCount; ++i) {
    HeaderPackage package;
    package.storage = in.u8();
    package.entries = in.blobs();
    header.packages.push_back(package);
  }
  if ((header.flags & 0x4) != 0) {
    const std::uint32_t inputCount = in.u32();
    for (std::uint32_t i = 0; in.ok() && i < inputCount; ++i) {
      HeaderImageInput input;
      input.name = in.text();
      input.useCount = in.u32();
      input.blob = in.blob();
      header.imageInputs.push_back(input);
    }
  }
  // Leftover bytes count as failure too, so a header that is longer than its own counts say is
  // rejected.
  if (!in.ok() || !in.atEnd()) return std::nullopt;
  return header;
}

std::optional<std::string> storedBytes(const std::vector<std::uint8_t>& dataFile,
                                       const HeaderBlob& blob) {
  // Summed in 64 bits, since offset and size can together exceed 32 bits.
  const std::uint64_t end = std::uint64_t{blob.offset} + blob.storedSize;
  if (end > dataFile.size()) return std::nullopt;
  return std::string(dataFile.begin() + static_cast<std::ptrdiff_t>(blob.offset),
                     dataFile.begin() + static_cast<std::ptrdiff_t>(end));
}

std::optional<std::string> decodedBytes(const std::vector<std::uint8_t>& dataFile,
                                        const HeaderBlob& blob) {
  std::optional<std::string> stored = storedBytes(dataFile, blob);
  if (!stored) return std::nullopt;
  if (blob.codecId == 0) {
    if (blob.storedSize != blob.decodedSize) return std::nullopt;
    return stored;
  }
  if (blob.codecId != 1) return std::nullopt;
  // One byte of room more than announced, so that a stream decoding to more shows up.
  std::string decoded(blob.decodedSize + 1, '\0');
  // On entry the room available, on return the bytes written. A stream that needs still more room
  // makes uncompress fail; one that fills just the extra byte is caught by the length comparison.
  uLongf length = static_cast<uLongf>(decoded.size());
  if (uncompress(reinterpret_cast<Bytef*>(decoded.data()), &length,
                 reinterpret_cast<const Bytef*>(stored->data()),
                 static_cast<uLong>(stored->size())) != Z_OK ||
      length != blob.decodedSize) {
    return std::nullopt;
  }
  decoded.resize(length);
  return decoded;
}

std::string toString(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace zib_test
