#include "writer/level_cache_engine.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "format/package_record.h"
#include "format/texture_rules.h"
#include "platform/platform.h"
#include "storage/codec.h"
#include "writer/header_file.h"
#include "writer/publish.h"

namespace TextureCache {
using zib_api::CacheStatus;

bool PreparedLevels::prepare(const LevelBytes* levels, std::uint32_t count,
                             const LevelEncoding& encoding) {
  codec = encoding.codecId;
  stored.assign(levels, levels + count);
  decoded.clear();
  streams.clear();
  for (std::uint32_t k = 0; k < count; ++k) decoded.push_back(levels[k].size);
  if (codec == kStoredAsIs) return true;
  Codec* encoder = codecById(codec);
  if (encoder == nullptr) return false;
  for (std::uint32_t k = 0; k < count; ++k) {
    ByteBuffer input(const_cast<void*>(levels[k].data), levels[k].size);
    auto output = std::make_unique<ByteBuffer>();
    if (!encodeWith(*encoder, input, *output, encoding.options)) return false;
    stored[k] = LevelBytes{output->data(), output->size()};
    streams.push_back(std::move(output));
  }
  return true;
}

std::uint64_t PreparedLevels::storedBytes() const {
  std::uint64_t total = 0;
  for (const LevelBytes& level : stored) total += level.size;
  return total;
}

// Packed textures carry no package links; a texture's tag is kept when some texture has one.
LevelCacheEngine::LevelCacheEngine(const std::wstring& basePath, std::uint32_t dataFileCount,
                                   const LevelEncoding& encoding, std::uint64_t dataFileEnd)
    : index(basePath, 0, dataFileCount),
      levelEncoding(encoding),
      lock(basePath),
      largestDataFile(dataFileEnd) {
  // Refused before the lock: a count the header cannot be paired with, or a codec id that
  // names no codec, touches no file.
  if (dataFileCount == 0 || dataFileCount > kMostDataFiles) {
    fail(CacheStatus::DataFileCount, index.headerPath);
    finished = true;
    return;
  }
  if (!canEncodeWith(encoding)) {
    fail(statusOf(WriteFailure::UnknownCodec), index.headerPath);
    finished = true;
    return;
  }
  if (!lock.acquire()) {
    fail(statusOf(lock.refusal()), lock.path());
    return;
  }
  if (!openDataFiles()) return;
  temporaryHeader = temporaryPathFor(index.headerPath);
}

bool LevelCacheEngine::openDataFiles() {
  // Every data file exists, even one no texture lands in, so a reader finds them all.
  for (std::uint32_t n = 0; n < index.dataFileCount; ++n) {
    temporaryData.push_back(temporaryPathFor(index.dataFilePath(n)));
    auto file = std::make_unique<PooledFile>(temporaryData.back(), false);
    const bool opened = file->isOpen();
    dataFiles.push_back(std::move(file));
    written.push_back(0);
    if (!opened) {
      fail(CacheStatus::CannotCreate, temporaryData.back());
      return false;
    }
  }
  return true;
}

LevelCacheEngine::~LevelCacheEngine() {
  try {
    abandon();
  } catch (const std::bad_alloc&) {
    // Temporary files whose names could not be encoded stay; they are no cache.
  }
}

void LevelCacheEngine::fail(CacheStatus why, const std::wstring& path) {
  if (failed == CacheStatus::Ok) {
    failed = why;
    failedPath = path;
  }
  answered = failed;
}

bool LevelCacheEngine::refuse(CacheStatus why) {
  answered = why;
  return false;
}

bool LevelCacheEngine::contains(std::string_view name) const {
  return index.textures.find(name) != index.textures.end();
}

CacheStatus LevelCacheEngine::admit(std::string_view name, std::uint32_t width,
                                    std::uint32_t height, std::uint32_t format,
                                    std::span<const std::uint32_t> levelSizes) {
  CacheStatus why = failed;
  if (why == CacheStatus::Ok && finished) why = CacheStatus::Finished;
  if (why == CacheStatus::Ok && contains(name)) why = CacheStatus::DuplicateName;
  if (why == CacheStatus::Ok) why = textureShapeProblem(width, height, format, levelSizes);
  answered = why;
  return why;
}

bool LevelCacheEngine::add(std::string_view name, std::uint32_t tag, std::uint32_t width,
                           std::uint32_t height, std::uint32_t format,
                           const PreparedLevels& levels) {
  if (admit(name, width, height, format, levels.decodedSizes()) != CacheStatus::Ok) return false;
  const std::uint64_t bytes = levels.storedBytes();
  std::uint32_t n = 0;
  PooledFile* file = nullptr;
  if (spooling) {
    if (bytes > largestDataFile) return refuse(CacheStatus::TooLarge);
    file = spoolFor(bytes);
    if (file == nullptr) return false;
    n = static_cast<std::uint32_t>(spools.size() - 1);
  } else {
    n = dataFileForName(name, index.dataFileCount);
    if (written[n] + bytes > largestDataFile) return refuse(CacheStatus::TooLarge);
    file = dataFiles[n].get();
  }
  std::uint64_t& fileBytes = spooling ? spooledBytes[n] : written[n];

  TextureEntry entry;
  entry.format = static_cast<zib_api::TextureFormat>(format);
  entry.storage = levels.encoded() ? Encoded : Raw;
  entry.width = static_cast<std::uint16_t>(width);
  entry.height = static_cast<std::uint16_t>(height);
  entry.dataFileIndex = n;
  entry.tag = tag;
  entry.mipLevels.reserve(levels.count());
  for (std::uint32_t k = 0; k < levels.count(); ++k) {
    const LevelBytes& stored = levels.storedLevel(k);
    BlobEntry blob;
    blob.codecId = levels.codecId();
    blob.storedSize = stored.size;
    blob.decodedSize = levels.decodedSize(k);
    // Part of a texture in a data file is no texture at all: after a failed append the
    // offsets of the file are unknown, and the cache is given up.
    if (!file->append(stored.data, stored.size, blob.offset)) {
      fail(writeStatus(file->writeError()), spooling ? spoolPaths[n] : temporaryData[n]);
      return false;
    }
    fileBytes += stored.size;
    entry.mipLevels.push_back(blob);
  }
  if (tag != 0) anyTag = true;
  const auto added = index.textures.emplace(Name(name), std::move(entry)).first;
  if (spooling) spooled.push_back(SpooledTexture{added->first, &added->second, bytes});
  answered = CacheStatus::Ok;
  return true;
}

bool LevelCacheEngine::chooseDataFileCount() {
  if (failed != CacheStatus::Ok) return refuse(failed);
  if (finished) return refuse(CacheStatus::Finished);
  if (spooling || !index.textures.empty()) return refuse(CacheStatus::InvalidArgument);
  // The data files made for the constructor's count are not needed.
  removeDataFiles();
  written.clear();
  spooling = true;
  answered = CacheStatus::Ok;
  return true;
}

PooledFile* LevelCacheEngine::spoolFor(std::uint64_t bytes) {
  if (!spools.empty() && spooledBytes.back() + bytes <= largestDataFile) return spools.back().get();
  // Named as the temporaries of data files are, so that a killed writer's are found as
  // leftovers.
  const auto next = static_cast<std::uint32_t>(spools.size());
  std::wstring path = temporaryPathFor(index.dataFilePath(next));
  auto file = std::make_unique<PooledFile>(path, false);
  if (!file->isOpen()) {
    fail(CacheStatus::CannotCreate, path);
    return nullptr;
  }
  spoolPaths.push_back(std::move(path));
  spools.push_back(std::move(file));
  spooledBytes.push_back(0);
  return spools.back().get();
}

std::uint32_t LevelCacheEngine::fewestDataFileCount() const {
  std::vector<NamedBytes> textures;
  textures.reserve(spooled.size());
  for (const SpooledTexture& texture : spooled) textures.push_back({texture.name, texture.bytes});
  return fewestDataFiles(textures, largestDataFile, kMostDataFiles);
}

bool LevelCacheEngine::placeSpooled() {
  const std::uint32_t count = fewestDataFileCount();
  if (count == 0) {
    fail(CacheStatus::DataFileCount, index.headerPath);
    return false;
  }
  if (count == 1 && spools.size() <= 1) return adoptSpool();
  return copySpools(count);
}

bool LevelCacheEngine::adoptSpool() {
  index.dataFileCount = 1;
  if (spools.empty() && spoolFor(0) == nullptr) return false;
  temporaryData = std::move(spoolPaths);
  dataFiles = std::move(spools);
  written = std::move(spooledBytes);
  for (const SpooledTexture& texture : spooled) texture.entry->dataFileIndex = 0;
  spoolPaths.clear();
  spools.clear();
  spooledBytes.clear();
  spooled.clear();
  return true;
}

bool LevelCacheEngine::copySpools(std::uint32_t count) {
  spools.clear();  // written out and closed, then read back
  std::vector<std::unique_ptr<PooledFile>> readers;
  for (const std::wstring& path : spoolPaths) {
    readers.push_back(std::make_unique<PooledFile>(path, true));
    if (!readers.back()->isOpen()) {
      fail(CacheStatus::IoError, path);
      return false;
    }
  }
  index.dataFileCount = count;
  if (!openDataFiles()) return false;
  // In add order, as a writer given this count would have appended them.
  std::vector<std::uint8_t> bytes;
  for (const SpooledTexture& texture : spooled) {
    const std::uint32_t n = dataFileForName(texture.name, count);
    const std::uint32_t spool = texture.entry->dataFileIndex;
    for (BlobEntry& blob : texture.entry->mipLevels) {
      bytes.resize(blob.storedSize);
      if (blob.storedSize != 0 &&
          !readers[spool]->readAt(bytes.data(), blob.storedSize, blob.offset)) {
        fail(CacheStatus::IoError, spoolPaths[spool]);
        return false;
      }
      if (!dataFiles[n]->append(bytes.data(), blob.storedSize, blob.offset)) {
        fail(writeStatus(dataFiles[n]->writeError()), temporaryData[n]);
        return false;
      }
      written[n] += blob.storedSize;
    }
    texture.entry->dataFileIndex = n;
  }
  readers.clear();
  removeSpools();
  return true;
}

bool LevelCacheEngine::commit() {
  if (finished) return refuse(failed != CacheStatus::Ok ? failed : CacheStatus::Finished);
  bool published = false;
  try {
    published = failed == CacheStatus::Ok && publish();
  } catch (const std::bad_alloc&) {
    // Before the old header went, the old cache is whole; after, there is no header at all.
    abandon();
    throw;
  }
  abandon();
  answered = published ? CacheStatus::Ok : failed;
  return published;
}

bool LevelCacheEngine::publish() {
  if (spooling && !placeSpooled()) return false;
  for (std::uint32_t n = 0; n < index.dataFileCount; ++n) {
    if (!dataFiles[n]->syncToDisk()) {
      fail(writeStatus(dataFiles[n]->writeError()), temporaryData[n]);
      return false;
    }
  }
  dataFiles.clear();
  if (anyTag) index.flags |= FlagTextureLinks;
  std::vector<PackageRecord> noPackages;
  ImageInputTable noImageInputs;
  errno = 0;
  if (!writeHeaderFile(temporaryHeader, index, noPackages, noImageInputs)) {
    // The header's own file is gone with the call; the error number is the write's.
    fail(writeStatus(errno), temporaryHeader);
    return false;
  }
  // From here on the old cache goes, all of it or nothing: first its header, so that no
  // reader pairs it with the data files about to replace its own.
  // Data files of an older, larger cache belong to nothing now: they go too.
  OldCache old(index, index.dataFileCount, true);
  const WriteFailure moved = old.moveAside();
  if (moved != WriteFailure::None) {
    fail(statusOf(moved), old.refusedPath());
    return false;
  }
  for (std::uint32_t n = 0; n < index.dataFileCount; ++n) {
    if (!putInPlace(temporaryData[n], index.dataFilePath(n))) {
      return failedRename(n, index.dataFilePath(n));
    }
    temporaryData[n].clear();
  }
  if (!putInPlace(temporaryHeader, index.headerPath)) {
    return failedRename(index.dataFileCount, index.headerPath);
  }
  temporaryHeader.clear();
  syncFolderOf(index.headerPath);
  old.removeMoved();
  return true;
}

bool LevelCacheEngine::failedRename(std::uint32_t renamed, const std::wstring& path) {
  // The data files renamed so far go; the old cache's files then come back as `old` goes.
  platform::FileSystem& files = platform::fileSystem();
  for (std::uint32_t k = 0; k < renamed; ++k) files.remove(index.dataFilePath(k));
  fail(CacheStatus::CannotReplace, path);
  return false;
}

void LevelCacheEngine::abandon() {
  if (finished) return;
  finished = true;
  removeTemporaries();
  lock.release();
}

void LevelCacheEngine::removeSpools() {
  spools.clear();  // closed first: a file held open cannot be removed everywhere
  platform::FileSystem& files = platform::fileSystem();
  for (const std::wstring& path : spoolPaths) files.remove(path);
  spoolPaths.clear();
  spooledBytes.clear();
  spooled.clear();
}

void LevelCacheEngine::removeDataFiles() {
  dataFiles.clear();  // closed first: a file held open cannot be removed everywhere
  platform::FileSystem& files = platform::fileSystem();
  for (const std::wstring& path : temporaryData) {
    if (!path.empty()) files.remove(path);
  }
  temporaryData.clear();
}

void LevelCacheEngine::removeTemporaries() {
  removeSpools();
  removeDataFiles();
  if (!temporaryHeader.empty()) platform::fileSystem().remove(temporaryHeader);
  temporaryHeader.clear();
}

}  // namespace TextureCache
