#ifndef ZIB_WRITER_LEVEL_CACHE_ENGINE_H
#define ZIB_WRITER_LEVEL_CACHE_ENGINE_H

#include <zib_api/zib_api.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_buffer.h"
#include "base/uncopyable.h"
#include "format/cache_index.h"
#include "storage/codec.h"
#include "storage/file_pool.h"
#include "writer/cache_lock.h"
#include "writer/write_failure.h"

namespace TextureCache {

// One level as the caller holds it.
struct LevelBytes {
  const void* data = nullptr;
  std::uint32_t size = 0;
};

// A texture's levels made ready for appending: their encoded forms, or views of the caller's
// raw bytes, which must then stay alive until the texture is appended. Preparing touches no
// file and no shared state, so textures may be prepared in any threads at once.
class PreparedLevels : Uncopyable {
 public:
  // False when a level cannot be encoded (memory ran out, or the codec refused what it was
  // asked for) or the codec id names no codec.
  bool prepare(const LevelBytes* levels, std::uint32_t count, const LevelEncoding& encoding);

  std::uint32_t count() const { return static_cast<std::uint32_t>(stored.size()); }
  std::span<const std::uint32_t> decodedSizes() const { return decoded; }
  const LevelBytes& storedLevel(std::uint32_t k) const { return stored[k]; }
  std::uint32_t decodedSize(std::uint32_t k) const { return decoded[k]; }
  std::uint32_t codecId() const { return codec; }
  bool encoded() const { return codec != kStoredAsIs; }
  std::uint64_t storedBytes() const;

 private:
  std::uint32_t codec = kStoredAsIs;
  std::vector<LevelBytes> stored;
  std::vector<std::uint32_t> decoded;
  std::vector<std::unique_ptr<ByteBuffer>> streams;
};

// A texture made ready for LevelCacheEngine::add in some thread: its shape, its levels, and
// why it cannot be added when its preparation failed (InvalidArgument, NoMemory). A shape the
// cache cannot hold leaves `levels` as views, which add then refuses for the rule it breaks.
class PreparedTextureEngine : Uncopyable {
 public:
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t format = 0;
  PreparedLevels levels;
  zib_api::CacheStatus problem = zib_api::CacheStatus::Ok;
};

// Builds a cache whose textures carry their levels, Raw or Encoded (by a codec), with
// the file format and the durability of a Writer's. The base is locked from construction;
// levels go to temporary data files as textures arrive, so memory holds one texture at a
// time. commit() puts the cache in place: the old cache's files are moved aside, its header
// first and durably (OldCache), then the data files and last the header are renamed into
// place, the folder is synced again and the old files are removed. A failure leaves the old
// cache as it was (an old file that cannot be moved, on Windows one a Reader holds, refuses
// the commit before anything changed; a failed rename puts the old files back); none leaves
// a mix. One thread at a time.
class LevelCacheEngine : Uncopyable {
 public:
  // Tests may set a smaller end than a data file's.
  static constexpr std::uint64_t kLargestDataFile = TextureCache::kLargestDataFile;
  // Data files of one cache, at most: each is a file the writer holds open at once.
  static constexpr std::uint32_t kMostDataFiles = 1024;

  // An encoding whose codec id names no codec, or that asks it for what it cannot do (see
  // canEncodeWith), fails at once (InvalidArgument), before the lock.
  LevelCacheEngine(const std::wstring& basePath, std::uint32_t dataFileCount,
                   const LevelEncoding& encoding, std::uint64_t dataFileEnd = kLargestDataFile);
  // Abandons an uncommitted cache.
  ~LevelCacheEngine();

  // Why a texture of this name and shape would be refused now, or Ok: the engine has
  // failed or finished, the name was added already, or the shape breaks a rule of
  // textureShapeProblem. A refusal is recorded as failure(); nothing else changes.
  zib_api::CacheStatus admit(std::string_view name, std::uint32_t width, std::uint32_t height,
                             std::uint32_t format, std::span<const std::uint32_t> levelSizes);
  // False for what admit refuses, a texture that would pass 4 GiB - 1 of its data file
  // (nothing of it is written), or a failure of the engine (then every later call fails).
  bool add(std::string_view name, std::uint32_t tag, std::uint32_t width, std::uint32_t height,
           std::uint32_t format, const PreparedLevels& levels);
  // Lets commit() choose the data-file count: the fewest, up to kMostDataFiles, whose files
  // each hold their textures by name. Until then levels go to spool files in add order, and
  // commit() copies them into their data files. Only before the first add; false otherwise,
  // or when the engine failed (InvalidArgument, or the failure).
  bool chooseDataFileCount();
  // True only when the complete cache is in place.
  bool commit();
  // Removes every temporary file and gives up the lock; the old cache stays as it was.
  void abandon();

  // How the levels of add's callers are to be prepared.
  const LevelEncoding& encoding() const { return levelEncoding; }
  std::uint32_t dataFileCount() const { return index.dataFileCount; }
  // Why the latest call answered false (Ok when it answered true). A failure of the engine
  // itself (lock, files, commit) stays, and every later call answers it.
  zib_api::CacheStatus failure() const { return answered; }
  // The file a failure of the engine concerns.
  const std::wstring& failurePath() const { return failedPath; }
  // Records a refusal the caller made for this engine (an argument it cannot take); false.
  bool refuse(zib_api::CacheStatus why);
  bool contains(std::string_view name) const;

 private:
  // The engine cannot go on: every later call answers `why`.
  void fail(zib_api::CacheStatus why, const std::wstring& path);
  void removeTemporaries();
  // Creates the temporaries of data files 0 .. index.dataFileCount - 1, each empty; false (the
  // engine failed) when one cannot be created.
  bool openDataFiles();
  bool publish();
  // The spool file that takes `bytes` more: the last one, or a new one when they would pass
  // its end; null (the engine failed) when none can be created.
  PooledFile* spoolFor(std::uint64_t bytes);
  // The spooled textures copied into the fewest data files that hold them.
  bool placeSpooled();
  // The fewest data files, up to kMostDataFiles, in which the spooled textures of each name
  // land within a data file's end; 0 when none do.
  std::uint32_t fewestDataFileCount() const;
  // The one spool holds the textures in add order, as the one data file would: it becomes
  // that file, with nothing copied (created empty when nothing was added).
  bool adoptSpool();
  // Each spooled texture copied, in add order, into its data file of `count`, as a writer
  // given that count would have appended it; the spools then go.
  bool copySpools(std::uint32_t count);
  void removeSpools();
  // Closes and removes the temporaries of the data files (those not yet renamed into place).
  void removeDataFiles();
  // After the rename of `path` failed with data files 0 .. renamed - 1 in place: removes
  // them, so that the old cache can come back whole; always false.
  bool failedRename(std::uint32_t renamed, const std::wstring& path);

  CacheIndex index;
  const LevelEncoding levelEncoding;
  CacheLock lock;
  std::vector<std::wstring> temporaryData;
  std::wstring temporaryHeader;
  std::vector<std::unique_ptr<PooledFile>> dataFiles;
  std::vector<std::uint64_t> written;
  const std::uint64_t largestDataFile;
  // With chooseDataFileCount: the spool files, their sizes, and the textures in add order.
  bool spooling = false;
  std::vector<std::wstring> spoolPaths;
  std::vector<std::unique_ptr<PooledFile>> spools;
  std::vector<std::uint64_t> spooledBytes;
  struct SpooledTexture {
    Name name;
    TextureEntry* entry;  // its blobs' offsets in spool entry->dataFileIndex until placed
    std::uint64_t bytes;
  };
  std::vector<SpooledTexture> spooled;
  bool anyTag = false;
  bool finished = false;
  zib_api::CacheStatus failed = zib_api::CacheStatus::Ok;
  zib_api::CacheStatus answered = zib_api::CacheStatus::Ok;
  std::wstring failedPath;
};

}  // namespace TextureCache

#endif  // ZIB_WRITER_LEVEL_CACHE_ENGINE_H
