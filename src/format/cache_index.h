#ifndef ZIB_FORMAT_CACHE_INDEX_H
#define ZIB_FORMAT_CACHE_INDEX_H

#include <zib_api/zib_api.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace TextureCache {

// Names are byte strings kept exactly as received, any byte (0 included) allowed.
using Name = std::string;

// Byte-by-byte order as unsigned values, a proper prefix first. Every table of the index
// (and so every table of the header) is in this order.
struct NameLess {
  using is_transparent = void;
  // Inline: a reader's open asks it once per entry.
  bool operator()(const std::string_view& left, const std::string_view& right) const {
    const std::size_t common = std::min(left.size(), right.size());
    if (common > 0) {
      // memcmp compares as unsigned bytes, whatever the signedness of char.
      const int order = std::memcmp(left.data(), right.data(), common);
      if (order != 0) return order < 0;
    }
    return left.size() < right.size();
  }
};

// Where one stored blob lies and how it is encoded.
struct BlobEntry {
  std::uint32_t codecId = 0;  // 0: stored as is; otherwise a codec registry id
  std::uint32_t offset = 0;
  std::uint32_t storedSize = 0;
  std::uint32_t decodedSize = 0;
};

// How the bytes a record describes are held. Written to disk: values never change meaning.
enum StorageKind : std::uint32_t {
  Raw = 0,
  Encoded = 2,
  MorvaSource = 3,
  Unset = 255,
};

struct TextureEntry {
  zib_api::TextureFormat format = zib_api::FormatUnknown;
  std::uint32_t storage = Unset;  // a StorageKind; other values are kept as read
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<BlobEntry> mipLevels;  // level 0 first
  std::uint32_t dataFileIndex = 0;
  std::int32_t instanceEntryIndex = -1;
  std::uint32_t instanceBlobIndex = 0;  // writer only, never in the header
  std::uint32_t packageRecordIndex = 0;
  std::uint32_t tag = 0;
};

struct ImageInputEntry {
  std::uint32_t useCount = 0;
  BlobEntry blob;
};

using TextureTable = std::map<Name, TextureEntry, NameLess>;
using ImageInputTable = std::map<Name, ImageInputEntry, NameLess>;
using NameSet = std::set<Name, NameLess>;

// The entry under `name`, inserted with its fresh values when there is none yet.
template <typename Table>
typename Table::mapped_type& findOrInsert(Table& table, std::string_view name) {
  const auto found = table.find(name);
  if (found != table.end()) return found->second;
  return table.emplace(Name(name), typename Table::mapped_type{}).first->second;
}

// Header flag bits.
constexpr std::uint32_t FlagNameSet = 0x1;
constexpr std::uint32_t FlagTextureLinks = 0x2;
constexpr std::uint32_t FlagImageInputs = 0x4;

// The names of the files of the cache at `base`, BASE.hdr.zib and BASE.N.data.zib, in the
// width of the base they extend: the library opens wide paths, the tool shows the narrow
// names it was given.
template <typename Char>
std::basic_string<Char> headerFileName(std::basic_string<Char> base) {
  for (const char c : std::string_view(".hdr.zib")) base += static_cast<Char>(c);
  return base;
}
template <typename Char>
std::basic_string<Char> dataFileName(std::basic_string<Char> base, std::uint32_t n) {
  // Appended piece by piece: GCC 12 at -O2 takes "." + string for an overlapping copy.
  base += static_cast<Char>('.');
  for (const char c : std::to_string(n)) base += static_cast<Char>(c);
  for (const char c : std::string_view(".data.zib")) base += static_cast<Char>(c);
  return base;
}

// Every offset and size in a header is 32 bits: a data file ends at 4 GiB - 1.
constexpr std::uint64_t kLargestDataFile = 0xFFFFFFFFu;

// The data file that receives the blobs of a package, or the levels of a texture, of that
// name: the CRC-32 of the name up to its first '.' (or of its first four bytes when it has
// none), modulo the count. Names that agree that far share a file.
std::uint32_t dataFileForName(std::string_view name, std::uint32_t dataFileCount);

// Bytes of levels that go to the data file of `name`.
struct NamedBytes {
  std::string_view name;
  std::uint64_t bytes;
};

// How `textures` add up in `dataFileCount` data files, each in the file of its name.
std::vector<std::uint64_t> dataFileSums(std::span<const NamedBytes> textures,
                                        std::uint32_t dataFileCount);

// The fewest data files, up to `most`, whose sums of `textures` all stay within `largest`; 0
// when even `most` files do not.
std::uint32_t fewestDataFiles(std::span<const NamedBytes> textures, std::uint64_t largest,
                              std::uint32_t most);

// The part of the index common to the writer and the reader engines.
struct CacheIndex {
  // Count 0 becomes 1.
  CacheIndex(const std::wstring& basePath, std::uint32_t initialFlags,
             std::uint32_t initialDataFileCount);

  // The data file numbered n: dataFilePrefix, n in decimal, ".data.zib".
  std::wstring dataFilePath(std::uint32_t n) const { return dataFileName(basePath, n); }

  std::wstring basePath;
  std::wstring headerPath;
  std::wstring dataFilePrefix;
  TextureTable textures;
  std::uint32_t flags;
  std::uint32_t dataFileCount;
  NameSet names;
};

}  // namespace TextureCache

#endif  // ZIB_FORMAT_CACHE_INDEX_H
