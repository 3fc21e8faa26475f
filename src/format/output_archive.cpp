#include "format/output_archive.h"

#include <limits>

#include "format/coding.h"
#include "storage/file_pool.h"

namespace TextureCache {

void OutputArchive::writeBytes(const void* bytes, std::uint32_t n) {
  // After a failure the header is abandoned; further appends would only retry a dead file.
  if (failed || n == 0) return;
  std::uint32_t offset = 0;  // where the bytes landed: of no interest to a header
  if (!file.append(bytes, n, offset)) failed = true;
}

void OutputArchive::writeU8(std::uint8_t value) { writeBytes(&value, 1); }

void OutputArchive::writeU16(std::uint16_t value) {
  const auto bytes = encodeU16(value);
  writeBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void OutputArchive::writeU32(std::uint32_t value) {
  const auto bytes = encodeU32(value);
  writeBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void OutputArchive::writeString(std::string_view text) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    failed = true;
    return;
  }
  const auto length = static_cast<std::uint32_t>(text.size());
  writeU32(length);
  writeBytes(text.data(), length);
}

void OutputArchive::writeCount(std::size_t count) {
  if (count > std::numeric_limits<std::uint32_t>::max()) {
    failed = true;
    return;
  }
  writeU32(static_cast<std::uint32_t>(count));
}

}  // namespace TextureCache
