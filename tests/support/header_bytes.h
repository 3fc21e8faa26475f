#ifndef ZIB_TESTS_SUPPORT_HEADER_BYTES_H
#define ZIB_TESTS_SUPPORT_HEADER_BYTES_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zib_test {

// Crafts header bytes by hand, field by field, in the file's little-endian encoding, so a
// test can state exactly what lies on disk (or hand a parser something no writer makes):
//
//   HeaderBuilder header;
//   header.u32(0x2).u32(1).u32(1)                     // flags, data files, one texture
//       .texture("wood", 4, 0, 64, 64).u32(1).rawBlob(0, 16384).links(-1, 0, 7)
//       .u32(0);                                     // no package records
//   header.writeTo(dir() / "cache.hdr.zib");
class HeaderBuilder {
 public:
  HeaderBuilder& u8(std::uint8_t value);
  HeaderBuilder& u16(std::uint16_t value);
  HeaderBuilder& u32(std::uint32_t value);
  HeaderBuilder& i32(std::int32_t value);
  // Byte count, then the bytes.
  HeaderBuilder& string(std::string_view text);
  HeaderBuilder& bytes(const std::vector<std::uint8_t>& raw);

  // A blob entry: the stored size is written only for a codec other than 0.
  HeaderBuilder& blob(std::uint8_t codecId, std::uint32_t offset, std::uint32_t storedSize,
                      std::uint32_t decodedSize);
  HeaderBuilder& rawBlob(std::uint32_t offset, std::uint32_t size) {
    return blob(0, offset, 0, size);
  }
  // A texture-table element up to its height; the caller goes on with the data-file number
  // (when the count is above 1), the level count and levels, and the links.
  HeaderBuilder& texture(std::string_view name, std::uint8_t format, std::uint8_t storage,
                         std::uint16_t width, std::uint16_t height);
  // The three link fields of a texture entry.
  HeaderBuilder& links(std::int32_t instanceEntryIndex, std::uint32_t packageRecordIndex,
                       std::uint32_t tag);

  const std::vector<std::uint8_t>& data() const { return content; }
  std::size_t size() const { return content.size(); }
  // The first n bytes, for cutting a header short.
  std::vector<std::uint8_t> prefix(std::size_t n) const;

  void writeTo(const std::filesystem::path& file) const;

 private:
  std::vector<std::uint8_t> content;
};

// The same primitives as byte vectors, for stating expected file contents.
std::vector<std::uint8_t> u32Bytes(std::uint32_t value);
std::vector<std::uint8_t> stringBytes(std::string_view text);

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_HEADER_BYTES_H
