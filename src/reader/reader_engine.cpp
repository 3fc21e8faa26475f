#include "reader/reader_engine.h"

#include <algorithm>
#include <utility>

#include "format/header.h"
#include "platform/platform.h"

namespace TextureCache {
namespace {

// Up to this many data files, the numbers named are marked in a bitmap (16 KiB at most);
// beyond it they are sorted.
constexpr std::uint32_t kMarkedDataFiles = 1u << 17;

}  // namespace

ReaderEngine::ReaderEngine(const std::wstring& basePath) : index(basePath, 0, 1) { load(); }

ReaderEngine::~ReaderEngine() {
  // Data files first: each closes its stream and leaves the pool's idle list. The index goes
  // with the members afterwards.
  dataFiles.clear();
}

void ReaderEngine::load() {
  dataFiles.clear();
  if (!loadHeader(index)) return;
  // A header may claim billions of data files in a few bytes; only the numbers that textures
  // actually name are looked up, so the cost follows the texture table, not the claim.
  std::vector<std::uint32_t> numbers;
  const std::uint32_t count = index.dataFileCount;
  if (count <= kMarkedDataFiles) {
    std::vector<bool> named(count, false);
    names.build(index.textures, [&](const TextureEntry& texture) {
      if (texture.dataFileIndex < count) named[texture.dataFileIndex] = true;
    });
    for (std::uint32_t n = 0; n < count; ++n) {
      if (named[n]) numbers.push_back(n);
    }
  } else {
    numbers.reserve(index.textures.size());
    names.build(index.textures, [&](const TextureEntry& texture) {
      if (texture.dataFileIndex < count) numbers.push_back(texture.dataFileIndex);
    });
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  }

  dataFiles.reserve(numbers.size());
  for (const std::uint32_t n : numbers) {
    std::wstring path = index.dataFilePath(n);
    if (!platform::fileSystem().exists(path)) continue;
    dataFiles.push_back(DataFileSlot{n, std::make_unique<DataFile>(std::move(path))});
  }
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
