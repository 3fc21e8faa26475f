#ifndef ZIB_READER_TEXTURE_INDEX_H
#define ZIB_READER_TEXTURE_INDEX_H

#include <cstdint>
#include <memory>
#include <string_view>

#include "api/byte_buffer.h"
#include "api/uncopyable.h"
#include "format/cache_index.h"
#include "format/entry_view.h"
#include "format/header.h"
#include "format/input_archive.h"
#include "reader/name_lookup.h"

namespace TextureCache {

// A texture entry as a reader uses it, decoded from the header's bytes at each lookup: the
// fields that find and fetch a level. The levels stay in their encoded form.
struct ReaderTexture : TextureHeadView {
  std::uint32_t levelCount = 0;
  const std::uint8_t* levels = nullptr;  // the encoded blob entries, level 0 first

  // Level k, below levelCount, as readBlobEntry gives it.
  BlobEntry level(std::uint32_t k) const { return decodeBlobEntry(skipBlobEntries(levels, k)); }
};

// The texture table of an open cache as a reader needs it: the header's own bytes, checked
// once at the open, and a hash lookup from each name to its entry in them. A reader never
// changes its index, never lists it in order and needs neither the links of an entry nor
// its format, so a table of separate entries, levels and names would cost it several blocks
// per texture, three times the memory and most of the time of an open. Built in one thread;
// read by any number afterwards.
class TextureIndex : Uncopyable {
 public:
  // Reads a texture table (count and entries) at the archive's position, checking it as
  // readTextureTable does; the archive's index says which optional fields the entries carry.
  // Calls named(dataFileIndex) for each entry read. Takes the archive's bytes when it owns
  // them; otherwise they must outlive the index. Raises DeserializationError, leaving whatever was
  // read to clear().
  template <typename Named>
  void read(InputArchive& archive, Named&& named);
  void clear();

  // The texture of that name into `texture`; a repeated name finds the entry read last.
  bool find(std::string_view name, ReaderTexture& texture) const;
  // Distinct names.
  std::size_t size() const { return lookup.size(); }
  // True when some name came more than once: then not every entry read is found.
  bool repeats() const { return lookup.repeats(); }
  // Calls visit(texture) for the texture of each distinct name.
  template <typename Visit>
  void forEach(Visit&& visit) const;

 private:
  void start(InputArchive& archive, std::uint32_t count);
  // Checks one entry and moves past it; gives its data-file number.
  std::uint32_t readEntry(InputArchive& archive);
  void decode(std::uint32_t record, ReaderTexture& texture) const;

  std::unique_ptr<ByteBuffer> owned;
  const std::uint8_t* bytes = nullptr;  // owned's, or the caller's
  bool withDataFile = false;            // entries carry a data-file number
  NameLookup lookup;
};

template <typename Named>
void TextureIndex::read(InputArchive& archive, Named&& named) {
  clear();
  const std::uint32_t count = archive.readCount(kTextureElementMinSize);
  start(archive, count);
  for (std::uint32_t i = 0; i < count; ++i) named(readEntry(archive));
  lookup.finish();
}

template <typename Visit>
void TextureIndex::forEach(Visit&& visit) const {
  lookup.forEach([&](std::uint32_t record) {
    ReaderTexture texture;
    decode(record, texture);
    visit(texture);
  });
}

}  // namespace TextureCache

#endif  // ZIB_READER_TEXTURE_INDEX_H
