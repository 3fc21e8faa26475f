#ifndef ZIB_TOOLS_ZIB_BLOB_CHECK_H
#define ZIB_TOOLS_ZIB_BLOB_CHECK_H

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "format/cache_index.h"

namespace zib_tool {

// The data files of one cache, opened on first use and read at the offsets the index gives.
// One thread.
class DataFiles {
 public:
  explicit DataFiles(std::string basePath) : base(std::move(basePath)) {}

  const std::string& name(std::uint32_t n);
  // False when the file does not exist or cannot be opened.
  bool exists(std::uint32_t n);
  std::uint64_t length(std::uint32_t n);
  bool read(std::uint32_t n, std::uint64_t offset, std::vector<std::uint8_t>& bytes);

 private:
  // One data file: looked at once (`probed`), then read through its stream if present.
  struct File {
    std::string name;
    bool probed = false;
    bool present = false;
    std::uint64_t length = 0;
    std::ifstream stream;
  };
  File& probe(std::uint32_t n);

  std::string base;
  // Only the files asked about: a damaged header may claim billions.
  std::map<std::uint32_t, std::unique_ptr<File>> files;
};

// How a blob is fetched: a Raw level is read as its decoded size whatever codec it names, an
// Encoded level must name a codec, any other blob is encoded exactly when it names one.
enum class BlobUse { RawLevel, EncodedLevel, Stored };
// How the levels of a texture that stores them (Raw or Encoded) are fetched.
BlobUse levelUse(const TextureCache::TextureEntry& texture);

// A blob as it is stored and fetched: entries with the same key describe the same stored bytes
// the same way, so that one check or comparison answers for all of them (a header may point
// thousands of entries at one stream).
using BlobKey =
    std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, BlobUse>;
BlobKey blobKey(std::uint32_t n, const TextureCache::BlobEntry& blob, BlobUse use);

// What can be told of a blob in data file n (which exists) without reading it: it lies inside
// the file, names a codec it can be decoded with, and claims no more decoded bytes than its
// stored bytes can yield. Empty when it is plausible; otherwise what is wrong.
std::optional<std::string> implausibleBlob(DataFiles& files, std::uint32_t n,
                                           const TextureCache::BlobEntry& blob, BlobUse use);

// implausibleBlob, and for an encoded blob also that its stored bytes can be read and (for a
// zlib stream) inflate to exactly its decoded size, found in constant memory. Empty when the
// decoded size can be believed: what to ask before allocating it.
std::optional<std::string> untrustedBlob(DataFiles& files, std::uint32_t n,
                                         const TextureCache::BlobEntry& blob, BlobUse use);

// Checks a plausible blob and, when it is encoded, that it decodes to exactly its decoded
// size with the codec it names. Empty when it does; otherwise what is wrong.
std::optional<std::string> checkBlob(DataFiles& files, std::uint32_t n,
                                     const TextureCache::BlobEntry& blob, BlobUse use);

// The exact length a zlib stream inflates to, or empty when it is damaged or cut short.
std::optional<std::uint64_t> inflatedLength(const std::vector<std::uint8_t>& stream);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_BLOB_CHECK_H
