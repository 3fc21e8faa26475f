#ifndef ZIB_READER_READER_ENGINE_H
#define ZIB_READER_READER_ENGINE_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/byte_buffer.h"
#include "api/uncopyable.h"
#include "format/cache_index.h"
#include "reader/data_file.h"

namespace TextureCache {

// Everything behind one Reader: the index of an open cache and a locked handle for each of
// its data files that a texture needs. The open runs in the constructing thread; afterwards
// nothing here changes, so any number of threads may fetch levels at once, each data file
// serializing its own reads.
class ReaderEngine : Uncopyable {
 public:
  // Opens the cache at basePath. A missing or malformed header leaves the engine empty; that
  // shows only in what getMipMap answers.
  explicit ReaderEngine(const std::wstring& basePath);
  ~ReaderEngine();

  // Copies the level of `name` whose larger dimension is max(width, height) into buffer,
  // which must hold exactly that level's decoded bytes. False for every kind of failure;
  // buffer may then have been partly written.
  bool getMipMap(const char* name, std::uint32_t width, std::uint32_t height, char* buffer,
                 std::uint32_t bufferSize) const;

  const CacheIndex& cacheIndex() const { return index; }
  // Data file n, or null: no texture names it, it lies at or beyond dataFileCount, or it did
  // not exist when the cache was opened.
  DataFile* dataFile(std::uint32_t n) const;

 private:
  struct DataFileSlot {
    std::uint32_t number;
    std::unique_ptr<DataFile> file;
  };

  void load();

  // The index does not change after the open, so callers may hold on to the entry for the
  // whole call instead of copying it.
  const TextureEntry* findTexture(std::string_view name) const;
  bool readStoredLevel(const TextureEntry& entry, std::uint32_t level,
                       ByteBuffer& destination) const;
  bool readBlob(std::uint32_t offset, std::uint32_t length, ByteBuffer& destination,
                std::uint32_t n) const;
  bool decodeLevel(const TextureEntry& entry, std::uint32_t level, const ByteBuffer& stored,
                   ByteBuffer& destination) const;
  bool encodedLevelFits(const TextureEntry& entry, std::uint32_t level,
                        const ByteBuffer& destination) const;

  CacheIndex index;
  // Ascending by number, one slot per data file that some texture names and that existed at
  // the open. The header's data-file count is outside input and never sizes this list.
  std::vector<DataFileSlot> dataFiles;
};

}  // namespace TextureCache

#endif  // ZIB_READER_READER_ENGINE_H
