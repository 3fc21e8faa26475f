#include "reader/reader_engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "format/header.h"
#include "format/header_load.h"
#include "platform/platform.h"
#include "reader/level_choice.h"
#include "storage/codec.h"
#include "storage/whole_file.h"

namespace TextureCache {
namespace {

// The data-file numbers below the header's count that textures name, each once. Up to
// kMarked data files they are marked in a bitmap (16 KiB at most); beyond it they are
// listed and sorted. A header may claim billions of data files in a few bytes: the cost
// follows the texture table, not the claim.
class NamedDataFiles {
 public:
  void start(std::uint32_t dataFileCount) {
    count = dataFileCount;
    marked.assign(count <= kMarked ? count : 0, false);
    listed.clear();
  }
  void mark(std::uint32_t n) {
    if (n >= count) return;
    if (count <= kMarked) {
      marked[n] = true;
    } else {
      listed.push_back(n);
    }
  }
  // Ascending.
  std::vector<std::uint32_t> numbers() {
    if (count > kMarked) {
      std::sort(listed.begin(), listed.end());
      listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
      return std::move(listed);
    }
    std::vector<std::uint32_t> found;
    for (std::uint32_t n = 0; n < count; ++n) {
      if (marked[n]) found.push_back(n);
    }
    return found;
  }

 private:
  static constexpr std::uint32_t kMarked = 1u << 17;

  std::uint32_t count = 0;
  std::vector<bool> marked;
  std::vector<std::uint32_t> listed;
};

// Why the header at a base could not be had, from the C runtime error number of its status
// query or its open.
zib_api::CacheStatus headerStatus(int error) {
  using zib_api::CacheStatus;
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return CacheStatus::NoHeader;
    case ENXIO:
    case EISDIR:
      return CacheStatus::NotACache;
    case EACCES:
    case EPERM:
      return CacheStatus::NoPermission;
    case ENOMEM:
      return CacheStatus::NoMemory;
    default:
      return CacheStatus::IoError;
  }
}

}  // namespace

ReaderEngine::ReaderEngine(const std::wstring& basePath) : cacheIndex(basePath, 0, 1) { load(); }

ReaderEngine::~ReaderEngine() {
  // Data files first: each closes its stream and leaves the pool's list of open streams. The
  // index goes with the members afterwards.
  dataFiles.clear();
}

void ReaderEngine::load() {
  dataFiles.clear();
  platform::FileSystem& files = platform::fileSystem();
  // Never opened unless it is a regular file: a FIFO would wait for a writer for ever.
  platform::FileIdentity header;
  int error = 0;
  if (!files.identify(cacheIndex.headerPath, header, error)) {
    status = headerStatus(error);
    return;
  }
  NamedDataFiles named;
  // The frame of every header load, over the part of the header a reader uses: flags, data
  // files, textures and the name set, which must be whole although nothing here needs it.
  std::unique_ptr<ByteBuffer> bytes = readWholeFile(cacheIndex.headerPath, error);
  const bool loaded = loadHeaderWith(
      cacheIndex, std::move(bytes),
      [&](InputArchive& archive) {
        readHeaderStart(archive, cacheIndex);
        named.start(cacheIndex.dataFileCount);
        textureIndex.read(archive, [&](std::uint32_t n) { named.mark(n); });
        if ((cacheIndex.flags & FlagNameSet) != 0) skipNameSet(archive);
      },
      [this] { textureIndex.clear(); });
  if (!loaded) {
    status = error == 0 ? zib_api::CacheStatus::NotACache : headerStatus(error);
    return;
  }
  if (textureIndex.repeats()) {
    // An entry followed by another of the same name is no texture of the cache: only the
    // entries found by name count.
    named.start(cacheIndex.dataFileCount);
    textureIndex.forEach([&](const ReaderTexture& texture) { named.mark(texture.dataFileIndex); });
  }

  const std::vector<std::uint32_t> numbers = named.numbers();
  dataFiles.reserve(numbers.size());
  for (const std::uint32_t n : numbers) {
    std::wstring path = cacheIndex.dataFilePath(n);
    platform::FileIdentity identity;
    if (!files.identify(path, identity)) continue;
    dataFiles.push_back(DataFileSlot{n, std::make_unique<DataFile>(std::move(path), identity)});
  }
  // Every writer removes or replaces the header before it touches a data file, so a header
  // that is still the one read vouches for the data files just found. Otherwise a rebuild
  // ran meanwhile, and the index may not be paired with any of them.
  platform::FileIdentity headerNow;
  if (!files.identify(cacheIndex.headerPath, headerNow) || headerNow != header) {
    forget();
    status = zib_api::CacheStatus::Rebuilt;
  }
}

void ReaderEngine::forget() {
  dataFiles.clear();
  textureIndex.clear();
  cacheIndex.flags = 0;
  cacheIndex.dataFileCount = 1;
}

DataFile* ReaderEngine::dataFile(std::uint32_t n) const {
  const auto slot = std::lower_bound(dataFiles.begin(), dataFiles.end(), n,
                                     [](const DataFileSlot& candidate, std::uint32_t number) {
                                       return candidate.number < number;
                                     });
  if (slot == dataFiles.end() || slot->number != n) return nullptr;
  return slot->file.get();
}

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

  // Decoded straight from the file's view where it has one; otherwise the stored bytes are
  // read into a buffer private to this call first. Decoding takes no lock.
  ByteBuffer stored;
  return file.consumeAt(blob.offset, blob.storedSize, stored, [&](const std::uint8_t* bytes) {
    // Borrowed for reading only: a codec never writes its input.
    const ByteBuffer input(const_cast<std::uint8_t*>(bytes), blob.storedSize);
    return codec->decode(input, destination);
  });
}

}  // namespace TextureCache
