#ifndef ZIB_WRITER_WRITER_ENGINE_H
#define ZIB_WRITER_WRITER_ENGINE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/byte_buffer.h"
#include "base/uncopyable.h"
#include "format/cache_index.h"
#include "format/package_record.h"
#include "storage/file_pool.h"
#include "writer/cache_lock.h"
#include "writer/write_failure.h"

namespace TextureCache {

// A texture added while its package or instance was not stored yet; commit tries again.
struct OrphanTexture {
  Name textureName;
  Name instanceName;
  Name packageName;
};

// An instance added while its package was not stored yet. Its data is already copied into
// the blob store at blobIndex.
struct OrphanInstance {
  Name instanceName;
  Name packageName;
  std::uint32_t blobIndex = 0;
};

class InstanceCompressor;

// Everything behind one Writer: collects packages, instances, image inputs and textures,
// and turns them into a cache on disk when destroyed. No lock: one thread at a time, the
// destruction included. Owns every container, every blob and the data files it creates.
class WriterEngine : Uncopyable {
 public:
  // Touches no file: data files appear with the first blob, the header at commit.
  explicit WriterEngine(const std::wstring& basePath);
  // Commits unless done already, then releases everything. Running out of memory during
  // commit abandons it: no header is published and the destructor still returns.
  ~WriterEngine();

  // False for a name already stored, for size 0, or when the copy cannot be allocated;
  // every container is then unchanged.
  bool addMorvaPackage(const Name& name, const void* data, std::uint32_t size);
  // False for a name already attached to a package, for size 0, or when the copy cannot be
  // allocated. An instance whose package is not stored yet waits as an orphan (true).
  bool addMorvaInstance(const Name& instanceName, const Name& packageName, const void* data,
                        std::uint32_t size);
  // Always true. The bytes go to data file 0 at once; when they cannot be copied or written
  // the image input is recorded without data.
  bool addMorvaImageInput(const Name& name, const void* data, std::uint32_t size);
  // False only for a name already in the table. Links the texture to its package and
  // instance now, or lists it as an orphan for commit.
  bool addTexture(const Name& name, const TextureEntry& entry, const Name& instanceName,
                  const Name& packageName);

  // The data file that receives the blobs of the package of that name.
  std::uint32_t chooseDataFile(const Name& name) const;
  // The first reason a file of the cache could not be had or written, None when all went
  // well so far.
  WriteFailure failure() const { return failed; }
  // Why the latest add member or commit answered false; Ok when it answered true.
  zib_api::CacheStatus lastStatus() const { return answered; }
  // Commits now, unless done already (then false, Finished). True only when the header is
  // published and every blob reached its data file; running out of memory abandons the
  // commit (no header) and leaves as std::bad_alloc.
  bool commitNow();

 private:
  friend class WriterEngineTestPeer;

  // Appends the blob to data file n (below dataFileCount) and gives the offset at which it
  // begins. False, with nothing recorded anywhere, when the bytes are not in the file.
  bool writeBlob(const ByteBuffer& blob, std::uint32_t n, std::uint32_t& offset);
  // Locks the base and takes the old cache's files away, once; false when either is refused.
  bool clearOldCache();
  // Keeps the first reason a file operation of this writer was refused.
  void fail(WriteFailure why);
  // Records why the current call answers false; always false.
  bool refuse(zib_api::CacheStatus why);

  void commit();
  void resolveOrphanInstances();
  void resolveOrphanTextures();
  void storePackageRecordBlobs(PackageRecord& record, InstanceCompressor& compressor);
  // Gathers, once, the textures still waiting for the position of their instance's entry.
  void collectUnplacedTextures();
  void placeInstanceEntry(std::uint32_t blobIndex, std::int32_t entryPosition);
  // Puts every written data file on stable storage and closes them all. False when one of
  // them may not have reached the disk.
  bool closeDataFiles();
  void publishHeader();
  void abandonCommit() noexcept;

  // Destroyed in reverse order of declaration: unplacedTextures (it points into the index's
  // textures), failed, oldCacheStays, oldCacheCleared, dataFileWritten, blobs, instanceNames,
  // dataFiles (closed by the commit, or closing here when it was abandoned), orphanInstances,
  // orphanTextures, committed, instanceIndex, packageIndex, imageInputs, packageRecords, the lock
  // of the base (given up once every file is closed), and the index last.
  CacheIndex index;
  CacheLock lock;
  std::vector<PackageRecord> packageRecords;
  ImageInputTable imageInputs;
  std::map<Name, std::uint32_t, NameLess> packageIndex;
  std::map<Name, std::uint32_t, NameLess> instanceIndex;
  bool committed = false;
  std::vector<OrphanTexture> orphanTextures;
  std::vector<OrphanInstance> orphanInstances;
  std::vector<std::unique_ptr<PooledFile>> dataFiles;
  std::vector<Name> instanceNames;
  std::vector<std::unique_ptr<ByteBuffer>> blobs;
  // Which slots of dataFiles hold bytes of this writer: only those need flushing to disk.
  std::vector<bool> dataFileWritten;
  bool oldCacheCleared = false;
  // Set when the old cache could not be taken away: until it is, no header of this writer
  // may replace its header.
  bool oldCacheStays = false;
  WriteFailure failed = WriteFailure::None;
  // The system's error number of the first blob that could not be written.
  int failedWriteError = 0;
  bool headerPublished = false;
  zib_api::CacheStatus answered = zib_api::CacheStatus::Ok;
  // During commit: textures by the blob index of their instance's data, so that placing an
  // entry does not scan the whole texture table for every instance blob.
  std::unordered_map<std::uint32_t, std::vector<TextureEntry*>> unplacedTextures;
};

}  // namespace TextureCache

#endif  // ZIB_WRITER_WRITER_ENGINE_H
