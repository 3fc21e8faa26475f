/*
 * Builds header bytes by appending to one growing buffer, each multi-byte number lowest byte
 * first. The compound calls are chains of the primitive ones, so the order of calls is the order
 * on disk, and nothing checks that a sequence makes a valid header. The finished bytes are copied
 * out, cut short or written to a file.
 */
#include "support/header_bytes.h"

#include "support/temp_dir.h"

namespace zib_test {

HeaderBuilder& HeaderBuilder::u8(std::uint8_t value) {
  content.push_back(value);
  return *this;
}

HeaderBuilder& HeaderBuilder::u16(std::uint16_t value) {
  content.push_back(static_cast<std::uint8_t>(value));
  content.push_back(static_cast<std::uint8_t>(value >> 8));
  return *this;
}

HeaderBuilder& HeaderBuilder::u32(std::uint32_t value) {
  // 0x01020304 goes out as 04 03 02 01.
  for (int shift = 0; shift < 32; shift += 8) {
    content.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return *this;
}

HeaderBuilder& HeaderBuilder::i32(std::int32_t value) {
  // The cast keeps the two's complement bits, so -1 goes out as four FF bytes.
  return u32(static_cast<std::uint32_t>(value));
}

HeaderBuilder& HeaderBuilder::string(std::string_view text) {
  u32(static_cast<std::uint32_t>(text.size()));
  content.insert(content.end(), text.begin(), text.end());
  return *this;
}

HeaderBuilder& HeaderBuilder::bytes(const std::vector<std::uint8_t>& raw) {
  content.insert(content.end(), raw.begin(), raw.end());
  return *this;
}

HeaderBuilder& HeaderBuilder::blob(std::uint8_t codecId, std::uint32_t offset,
                                   std::uint32_t storedSize, std::uint32_t decodedSize) {
  u8(codecId).u32(offset);
  // Codec 0 drops storedSize without looking at it, so such an entry takes 9 bytes and the others
  // 13.
  if (codecId != 0) u32(storedSize);
  return u32(decodedSize);
}

HeaderBuilder& HeaderBuilder::texture(std::string_view name, std::uint8_t format,
                                      std::uint8_t storage, std::uint16_t width,
                                      std::uint16_t height) {
  return string(name).u8(format).u8(storage).u16(width).u16(height);
}

HeaderBuilder& HeaderBuilder::links(std::int32_t instanceEntryIndex,
                                    std::uint32_t packageRecordIndex, std::uint32_t tag) {
  return i32(instanceEntryIndex).u32(packageRecordIndex).u32(tag);
}

std::vector<std::uint8_t> HeaderBuilder::prefix(std::size_t n) const {
  // Asking for more than there is gives the whole content instead of running past its end.
  const std::size_t kept = n < content.size() ? n : content.size();
  return {content.begin(), content.begin() + static_cast<std::ptrdiff_t>(kept)};
}

void HeaderBuilder::writeTo(const std::filesystem::path& file) const {
  writeFileBytes(file, content);
}

std::vector<std::uint8_t> u32Bytes(std::uint32_t value) {
  // data() refers into the temporary builder; returning by value copies the bytes before it is
  // destroyed.
  return HeaderBuilder().u32(value).data();
}

std::vector<std::uint8_t> stringBytes(std::string_view text) {
  return HeaderBuilder().string(text).data();
}

}  // namespace zib_test
