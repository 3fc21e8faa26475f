#include "reader/reader_engine.h"

#include <algorithm>
#include <utility>

#include "format/header.h"
#include "format/header_load.h"
#include "platform/platform.h"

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
  if (!files.identify(cacheIndex.headerPath, header)) return;
  NamedDataFiles named;
  // The frame of every header load, over the part of the header a reader uses: flags, data
  // files, textures and the name set, which must be whole although nothing here needs it.
  const bool loaded = loadHeaderWith(
      cacheIndex,
      [&](InputArchive& archive) {
        readHeaderStart(archive, cacheIndex);
        named.start(cacheIndex.dataFileCount);
        textureIndex.read(archive, [&](std::uint32_t n) { named.mark(n); });
        if ((cacheIndex.flags & FlagNameSet) != 0) skipNameSet(archive);
      },
      [this] { textureIndex.clear(); });
  if (!loaded) return;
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
  if (!files.identify(cacheIndex.headerPath, headerNow) || headerNow != header) forget();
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

}  // namespace TextureCache
