#ifndef ZIB_READER_READER_ENGINE_H
#define ZIB_READER_READER_ENGINE_H

#include <zib_api/zib_api.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_buffer.h"
#include "base/uncopyable.h"
#include "format/cache_index.h"
#include "reader/data_file.h"
#include "reader/texture_index.h"

namespace TextureCache {

// Everything behind one Reader: the index of an open cache and a read handle for each of
// its data files that a texture needs. The open runs in the constructing thread; afterwards
// nothing here changes, so any number of threads may fetch levels at once, also from one
// data file.
class ReaderEngine : Uncopyable {
 public:
  // Opens the cache at basePath. A missing or malformed header leaves the engine empty, and
  // openStatus() says why.
  explicit ReaderEngine(const std::wstring& basePath);
  ~ReaderEngine();

  // Ok when the header was read whole; otherwise why the engine is empty: NoHeader,
  // NotACache (no regular file, or no header in it), NoPermission, IoError, NoMemory, or
  // Rebuilt (another header took its place while it was read).
  zib_api::CacheStatus openStatus() const { return status; }

  // Copies the level of `name` whose larger dimension is max(width, height) into buffer,
  // which must hold exactly that level's decoded bytes. False for every kind of failure;
  // buffer may then have been partly written.
  bool getMipMap(const char* name, std::uint32_t width, std::uint32_t height, char* buffer,
                 std::uint32_t bufferSize) const;

  // Level `level` of `name` by its position in the chain, under the rules of getMipMap.
  bool getMipLevel(const char* name, std::uint32_t level, char* buffer,
                   std::uint32_t bufferSize) const;
  // What the index says, for textures of every storage kind; no system call, no allocation.
  std::uint32_t textureCount() const { return static_cast<std::uint32_t>(textureIndex.size()); }
  const char* textureName(std::uint32_t i) const { return textureIndex.nameAt(i); }
  bool describe(const char* name, TextureDescription& description) const {
    return textureIndex.describe(name, description);
  }
  // Decoded bytes of the level; 0 when there is no such level.
  std::uint32_t levelSize(const char* name, std::uint32_t level) const;

  // Flags, data-file count and paths of the open cache; its textures are in textures().
  const CacheIndex& index() const { return cacheIndex; }
  const TextureIndex& textures() const { return textureIndex; }
  // Data file n, or null: no texture names it, it lies at or beyond dataFileCount, or it did
  // not exist when the cache was opened.
  DataFile* dataFile(std::uint32_t n) const;

 private:
  struct DataFileSlot {
    std::uint32_t number;
    std::unique_ptr<DataFile> file;
  };

  void load();
  // Back to the state of a missing header: no textures, no data files, flags 0, one file.
  void forget();

  // The entry's fields, decoded from the header's bytes into the caller's entry; its levels
  // stay in the index, which does not change after the open.
  bool findTexture(std::string_view name, ReaderTexture& entry) const;
  // The rules of getMipMap after its level choice.
  bool fetchLevel(const ReaderTexture& entry, std::uint32_t level, char* buffer,
                  std::uint32_t bufferSize) const;
  // One positioned read of `length` bytes at `offset` of the file into destination, sized
  // to length first (a borrowed view accepts only its own size).
  static bool readBlob(DataFile& file, std::uint32_t offset, std::uint32_t length,
                       ByteBuffer& destination);
  // Reads the stored bytes of an encoded level and decodes them into destination, which must
  // hold exactly its decoded size.
  static bool readEncodedLevel(DataFile& file, const BlobEntry& blob, ByteBuffer& destination);

  CacheIndex cacheIndex;  // its texture table and name set stay empty
  TextureIndex textureIndex;
  // Ascending by number, one slot per data file that some texture names and that existed at
  // the open. The header's data-file count is outside input and never sizes this list.
  std::vector<DataFileSlot> dataFiles;
  zib_api::CacheStatus status = zib_api::CacheStatus::Ok;
};

}  // namespace TextureCache

#endif  // ZIB_READER_READER_ENGINE_H
