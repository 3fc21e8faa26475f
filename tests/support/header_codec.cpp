/*
 * Turns a header structure into bytes and back, and unpacks blobs from a data file. Encoder and
 * Decoder handle the primitive fields; encodeHeader and parseHeader walk the same sections in the
 * same order, with flag bits and the data-file count choosing the optional fields, so a change of
 * layout must be made in both. Decoder reports bad input by throwing, which parseHeader turns into
 * an empty result. decodedBytes cuts a blob's stored range out of the data file and inflates it
 * when the codec is 1.
 */
#include "support/header_codec.h"

#include <zlib.h>

#include <stdexcept>

namespace zib_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class Encoder {
 public:
  void u8(std::uint8_t v) { out.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void count(std::size_t n) { u32(static_cast<std::uint32_t>(n)); }
  void string(const std::string& s) {
    count(s.size());
    out.insert(out.end(), s.begin(), s.end());
  }
  void blob(const WireBlob& b) {
    u8(b.codecId);
    u32(b.offset);
    if (b.codecId != 0) u32(b.storedSize);
    u32(b.decodedSize);
  }
  void blobs(const std::vector<WireBlob>& list) {
    count(list.size());
    for (const WireBlob& b : list) blob(b);
  }
  Bytes out;
};

// Throws on any field that does not fit; parseHeader turns that into nothing.
class Decoder {
 public:
  explicit Decoder(const Bytes& bytes) : in(bytes) {}
  std::uint8_t u8() {
    if (at >= in.size()) throw std::out_of_range("header");
    return in[at++];
  }
  std::uint16_t u16() {
    // Read in a statement of its own: within one expression the two u8() calls could run in either
    // order and swap the bytes.
    const std::uint16_t low = u8();
    return static_cast<std::uint16_t>(low | (u8() << 8));
  }
  std::uint32_t u32() {
    const std::uint32_t low = u16();
    // Widened to unsigned before the shift, as a 16-bit value would promote to int and could shift
    // into its sign bit.
    return low | (static_cast<std::uint32_t>(u16()) << 16);
  }
  // A count whose elements cannot all fit is refused before anything is reserved.
  std::uint32_t count(std::size_t smallest) {
    const std::uint32_t n = u32();
    // Dividing the bytes left avoids a product that might overflow. With 20 bytes left and
    // elements of at least 9, a count of 2 passes and 3 throws.
    if (n > (in.size() - at) / smallest) throw std::out_of_range("count");
    return n;
  }
  std::string string() {
    const std::uint32_t n = count(1);
    // count(1) has already shown that n bytes remain, so the range ends inside the input.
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
    // Codec 0 carries no stored size, so it takes the decoded one here and storedBytes can rely on
    // a single field for either codec.
    if (b.storedSize == 0) b.storedSize = b.decodedSize;
    return b;
  }
  std::vector<WireBlob> blobs() {
    std::vector<WireBlob> list;
    // The shortest blob is codec 0: 1 byte of codec, 4 of offset and 4 of decoded size.
    for (std::uint32_t n = count(9); n > 0; --n) list.push_back(blob());
    return list;
  }
  bool done() const { return at == in.size(); }

 private:
  // Held by reference, so the bytes must outlive the decoder.
  const Bytes& in;
  // Never passes in.size(), which keeps the subtraction in count() from wrapping.
  std::size_t at = 0;
};

}  // namespace

// Writes what the flags and the data-file count call for, without checking that the structure
// agrees: names, image inputs and links whose flag bit is clear are left out silently, and so is
// dataFileIndex unless there is more than one data file.
Bytes encodeHeader(const WireHeader& header) {
  Encoder e;
  e.u32(header.flags);
  e.u32(header.dataFileCount);
  e.count(header.textures.size());
  for (const WireTexture& t : header.textures) {
    e.string(t.name);
    e.u8(t.format);
    e.u8(t.storage);
    e.u16(t.width);
    e.u16(t.height);
    if (header.dataFileCount > 1) e.u32(t.dataFileIndex);
    e.blobs(t.levels);
    if ((header.flags & 2u) != 0) {
      e.u32(static_cast<std::uint32_t>(t.instanceEntryIndex));
      e.u32(t.packageRecordIndex);
      e.u32(t.tag);
    }
  }
  if ((header.flags & 1u) != 0) {
    e.count(header.names.size());
    for (const std::string& n : header.names) e.string(n);
  }
  // The package table has no flag: with no packages its count of 0 is still written.
  e.count(header.packages.size());
  for (const WirePackage& package : header.packages) {
    e.u8(package.storage);
    e.blobs(package.entries);
  }
  if ((header.flags & 4u) != 0) {
    e.count(header.imageInputs.size());
    for (const WireImageInput& input : header.imageInputs) {
      e.string(input.name);
      e.u32(input.useCount);
      e.blob(input.blob);
    }
  }
  return e.out;
}

// Optional fields that the flags or the data-file count leave out keep the structure's defaults,
// such as an instanceEntryIndex of -1.
std::optional<WireHeader> parseHeader(const Bytes& bytes) {
  try {
    Decoder d(bytes);
    WireHeader header;
    header.flags = d.u32();
    header.dataFileCount = d.u32();
    // The shortest texture takes 14 bytes: an empty name's count (4), format and storage (2),
    // width and height (4) and a level count of 0 (4). Optional fields only add to that, so the
    // bound never refuses a valid count.
    for (std::uint32_t n = d.count(14); n > 0; --n) {
      WireTexture t;
      t.name = d.string();
      t.format = d.u8();
      t.storage = d.u8();
      t.width = d.u16();
      t.height = d.u16();
      if (header.dataFileCount > 1) t.dataFileIndex = d.u32();
      t.levels = d.blobs();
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
    // At least 5 bytes each: the storage byte and an entry count.
    for (std::uint32_t n = d.count(5); n > 0; --n) {
      WirePackage package;
      package.storage = d.u8();
      package.entries = d.blobs();
      header.packages.push_back(std::move(package));
    }
    if ((header.flags & 4u) != 0) {
      // At least 17 bytes each: name count (4), use count (4) and a codec-0 blob (9).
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

namespace {

// The stored bytes of a blob, or nothing when they do not lie inside the file.
std::optional<std::string> storedBytes(const Bytes& dataFile, const WireBlob& blob) {
  // Summed in 64 bits, since offset 0xFFFFFFFF plus size 1 would wrap to 0 in 32 and pass the
  // check.
  const std::uint64_t end = std::uint64_t{blob.offset} + blob.storedSize;
  if (end > dataFile.size()) return std::nullopt;
  return std::string(dataFile.begin() + static_cast<std::ptrdiff_t>(blob.offset),
                     dataFile.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

std::optional<std::string> decodedBytes(const Bytes& dataFile, const WireBlob& blob) {
  std::optional<std::string> stored = storedBytes(dataFile, blob);
  if (!stored) return std::nullopt;
  if (blob.codecId == 0) {
    // parseHeader makes these equal for codec 0; a blob filled in by hand must set both sizes.
    if (blob.storedSize != blob.decodedSize) return std::nullopt;
    return stored;
  }
  if (blob.codecId != 1) return std::nullopt;
  // One byte of room more than announced, so that a stream decoding to more shows up.
  std::string decoded(blob.decodedSize + 1, '\0');
  // Goes in as the room available and comes back as the number of bytes produced.
  uLongf length = static_cast<uLongf>(decoded.size());
  if (uncompress(reinterpret_cast<Bytef*>(decoded.data()), &length,
                 reinterpret_cast<const Bytef*>(stored->data()),
                 static_cast<uLong>(stored->size())) != Z_OK ||
      length != blob.decodedSize) {
    return std::nullopt;
  }
  // Drops the spare byte.
  decoded.resize(length);
  return decoded;
}

std::string toString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace zib_test
