#include <cstdint>
#include <optional>
#include <string_view>

#include "reader/level_choice.h"
#include "reader/reader_engine.h"
#include "storage/codec.h"

namespace TextureCache {

bool ReaderEngine::getMipMap(const char* name, std::uint32_t width, std::uint32_t height,
                             char* buffer, std::uint32_t bufferSize) const {
  if (buffer == nullptr) return false;
  ReaderTexture entry;
  if (!findTexture(name, entry)) return false;

  const std::optional<std::uint32_t> level =
      levelForRequest(entry.width, entry.height, width, height);
  if (!level) return false;
  return fetchLevel(entry, *level, buffer, bufferSize);
}

bool ReaderEngine::getMipLevel(const char* name, std::uint32_t level, char* buffer,
                               std::uint32_t bufferSize) const {
  if (buffer == nullptr) return false;
  ReaderTexture entry;
  if (!findTexture(name, entry)) return false;
  return fetchLevel(entry, level, buffer, bufferSize);
}

std::uint32_t ReaderEngine::levelSize(const char* name, std::uint32_t level) const {
  ReaderTexture entry;
  if (!findTexture(name, entry) || level >= entry.levelCount) return 0;
  return entry.level(level).decodedSize;
}

bool ReaderEngine::fetchLevel(const ReaderTexture& entry, std::uint32_t level, char* buffer,
                              std::uint32_t bufferSize) const {
  if (level >= entry.levelCount) return false;
  if (entry.storage != Raw && entry.storage != Encoded) return false;
  DataFile* file = dataFile(entry.dataFileIndex);
  if (file == nullptr) return false;
  const BlobEntry blob = entry.level(level);

  // The borrowed view accepts only the caller's own size: that is the exact-size rule.
  ByteBuffer destination(buffer, bufferSize);
  // Raw bytes go from the data file straight into the caller's memory.
  if (entry.storage == Raw) return readBlob(*file, blob.offset, blob.decodedSize, destination);
  return readEncodedLevel(*file, blob, destination);
}

bool ReaderEngine::findTexture(std::string_view name, ReaderTexture& entry) const {
  return textureIndex.find(name, entry);
}

bool ReaderEngine::readBlob(DataFile& file, std::uint32_t offset, std::uint32_t length,
                            ByteBuffer& destination) {
  if (!destination.resize(length)) return false;
  return file.readAt(destination.data(), length, offset);
}

bool ReaderEngine::readEncodedLevel(DataFile& file, const BlobEntry& blob,
                                    ByteBuffer& destination) {
  // A header may claim up to 4 GiB of stored bytes. Refuse what the caller cannot take or the
  // data file cannot hold before any memory is allocated for it.
  if (blob.storedSize == 0 || destination.size() != blob.decodedSize) return false;
  Codec* codec = codecById(blob.codecId);
  if (codec == nullptr) return false;
  std::uint32_t fileLength = 0;
  if (!file.size(fileLength)) return false;
  // In 64 bits: a 32-bit sum could wrap around to a small, plausible end.
  if (std::uint64_t{blob.offset} + blob.storedSize > fileLength) return false;

  ByteBuffer stored;
  if (!readBlob(file, blob.offset, blob.storedSize, stored)) return false;
  // Decoding runs outside every lock, on buffers private to this call.
  return codec->decode(stored, destination);
}

}  // namespace TextureCache
