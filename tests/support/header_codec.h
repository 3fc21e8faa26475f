#ifndef ZIB_TESTS_SUPPORT_HEADER_CODEC_H
#define ZIB_TESTS_SUPPORT_HEADER_CODEC_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zib_test {

// A whole header, package and image-input tables included, written and parsed here
// independently of the library's own format code, so that tests check the bytes rather than
// the library's own reading of them.
struct WireBlob {
  std::uint8_t codecId = 0;
  std::uint32_t offset = 0;
  std::uint32_t storedSize = 0;  // the decoded size when the wire carries none
  std::uint32_t decodedSize = 0;
  bool operator==(const WireBlob&) const = default;
};

struct WireTexture {
  std::string name;
  std::uint8_t format = 0;
  std::uint8_t storage = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t dataFileIndex = 0;
  std::vector<WireBlob> levels;
  std::int32_t instanceEntryIndex = -1;
  std::uint32_t packageRecordIndex = 0;
  std::uint32_t tag = 0;
};

struct WirePackage {
  std::uint8_t storage = 3;
  std::vector<WireBlob> entries;
};

struct WireImageInput {
  std::string name;
  std::uint32_t useCount = 0;
  WireBlob blob;
};

struct WireHeader {
  std::uint32_t flags = 0;
  std::uint32_t dataFileCount = 1;
  std::vector<WireTexture> textures;  // in file order
  std::vector<std::string> names;
  std::vector<WirePackage> packages;
  std::vector<WireImageInput> imageInputs;
};

std::vector<std::uint8_t> encodeHeader(const WireHeader& header);
// The whole file, every section present by its flags; nothing when the bytes end early or
// run on past the last section.
std::optional<WireHeader> parseHeader(const std::vector<std::uint8_t>& bytes);

// The decoded bytes of a codec-0 or zlib blob: nothing when the blob lies outside the file
// or does not inflate to exactly its decoded size.
std::optional<std::string> decodedBytes(const std::vector<std::uint8_t>& dataFile,
                                        const WireBlob& blob);

std::string toString(const std::vector<std::uint8_t>& bytes);

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_HEADER_CODEC_H
