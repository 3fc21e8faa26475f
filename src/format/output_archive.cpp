#include "format/output_archive.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "format/coding.h"

namespace TextureCache {

void OutputArchive::writeBytes(const void* bytes, std::uint32_t n) {
  // After a failure the header is abandoned; nothing more is kept.
  if (failed || n == 0) return;
  if (!makeRoom(n)) {
    failed = true;
    return;
  }
  std::memcpy(buffer->data() + written, bytes, n);
  written += n;
}

bool OutputArchive::makeRoom(std::uint32_t n) {
  constexpr std::uint32_t kMost = std::numeric_limits<std::uint32_t>::max();
  constexpr std::uint32_t kFirstRoom = 4096;
  const std::uint32_t room = buffer != nullptr ? buffer->size() : 0;
  if (n <= room - written) return true;
  if (n > kMost - written) return false;
  const std::uint32_t needed = written + n;
  const std::uint32_t doubled = room > kMost / 2 ? kMost : room * 2;
  // A ByteBuffer keeps no contents when it grows: the bytes move to a larger one.
  auto larger = std::make_unique<ByteBuffer>();
  if (!larger->resize(std::max({needed, doubled, kFirstRoom}))) return false;
  if (written > 0) std::memcpy(larger->data(), buffer->data(), written);
  buffer = std::move(larger);
  return true;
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
