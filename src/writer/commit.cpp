#include <iostream>
#include <new>
#include <ostream>

#include "platform/platform.h"
#include "storage/codec.h"
#include "writer/header_file.h"
#include "writer/instance_compressor.h"
#include "writer/publish.h"
#include "writer/writer_engine.h"

namespace TextureCache {
namespace {

// Names are byte strings; they go out as they are, whatever bytes they hold.
void writeName(std::ostream& out, const Name& name) {
  out.write(name.data(), static_cast<std::streamsize>(name.size()));
}

void reportOrphanInstance(const OrphanInstance& orphan) {
  std::cerr << "Orphan instance : ";
  writeName(std::cerr, orphan.instanceName);
  std::cerr << " from ";
  writeName(std::cerr, orphan.packageName);
  std::cerr << std::endl;
}

void reportMissingParentPackage() { std::cout << "Error, parent package not found." << std::endl; }

void reportOrphanTexture(const OrphanTexture& orphan) {
  std::cerr << "Orphan texture : ";
  writeName(std::cerr, orphan.textureName);
  std::cerr << " from ";
  writeName(std::cerr, orphan.packageName);
  std::cerr << ", ";
  writeName(std::cerr, orphan.instanceName);
  std::cerr << std::endl;
}

void reportSkippedTexture(const OrphanTexture& orphan) {
  std::cerr << "Skipping orphan texture : ";
  writeName(std::cerr, orphan.textureName);
  std::cerr << "\nNo package or instance matching this texture." << std::endl;
}

}  // namespace

void WriterEngine::commit() {
  resolveOrphanInstances();
  resolveOrphanTextures();
  collectUnplacedTextures();
  {
    InstanceCompressor compressor;
    for (PackageRecord& record : packageRecords) storePackageRecordBlobs(record, compressor);
  }
  unplacedTextures.clear();
  // A header must not describe bytes that might not survive a power loss.
  if (closeDataFiles()) {
    publishHeader();
  } else {
    fail(WriteFailure::CannotWrite);
  }
  committed = true;
}

void WriterEngine::resolveOrphanInstances() {
  // By position: attaching grows the blob store, and the orphan list must not be relied on
  // to stay put while it does.
  for (std::size_t i = 0; i < orphanInstances.size(); ++i) {
    const OrphanInstance& orphan = orphanInstances[i];
    const bool packageStored = packageIndex.find(orphan.packageName) != packageIndex.end();
    reportOrphanInstance(orphan);
    if (!packageStored) {
      reportMissingParentPackage();
      continue;
    }
    // Refused when the name was attached meanwhile; the orphan's data is then dropped.
    const ByteBuffer& data = *blobs[orphan.blobIndex];
    addMorvaInstance(orphan.instanceName, orphan.packageName, data.data(), data.size());
  }
}

void WriterEngine::resolveOrphanTextures() {
  for (const OrphanTexture& orphan : orphanTextures) {
    const auto package = packageIndex.find(orphan.packageName);
    const auto instance = instanceIndex.find(orphan.instanceName);
    reportOrphanTexture(orphan);
    if (package == packageIndex.end() || instance == instanceIndex.end()) {
      reportSkippedTexture(orphan);
      continue;
    }
    const auto texture = index.textures.find(orphan.textureName);
    if (texture == index.textures.end()) continue;
    texture->second.instanceBlobIndex = instance->second;
    texture->second.packageRecordIndex = package->second;
  }
}

void WriterEngine::storePackageRecordBlobs(PackageRecord& record, InstanceCompressor& compressor) {
  if (record.blobIndices.empty()) return;
  // Entry 0 is always the archive: without it on disk, none of the record's blobs is
  // written, and textures linked to its instances stay unplaced.
  const ByteBuffer& archive = *blobs[record.blobIndices.front()];
  std::uint32_t offset = 0;
  if (!writeBlob(archive, record.dataFileIndex, offset)) return;
  record.blobEntries.push_back(BlobEntry{0, offset, 0, archive.size()});

  for (std::size_t i = 1; i < record.blobIndices.size(); ++i) {
    const std::uint32_t blobIndex = record.blobIndices[i];
    const ByteBuffer& data = *blobs[blobIndex];
    // Stored as its zlib stream even when that is longer than the data: only an instance
    // whose buffer cannot be had is left out.
    if (!compressor.compress(data)) continue;
    const ByteBuffer& compressed = compressor.compressed();
    if (!writeBlob(compressed, record.dataFileIndex, offset)) continue;
    record.blobEntries.push_back(BlobEntry{kZipCodecId, offset, compressed.size(), data.size()});
    placeInstanceEntry(blobIndex, static_cast<std::int32_t>(record.blobEntries.size() - 1));
  }
}

void WriterEngine::collectUnplacedTextures() {
  for (auto& [name, texture] : index.textures) {
    if (texture.instanceEntryIndex == -1) {
      unplacedTextures[texture.instanceBlobIndex].push_back(&texture);
    }
  }
}

void WriterEngine::placeInstanceEntry(std::uint32_t blobIndex, std::int32_t entryPosition) {
  const auto waiting = unplacedTextures.find(blobIndex);
  if (waiting == unplacedTextures.end()) return;
  for (TextureEntry* texture : waiting->second) {
    if (texture->instanceEntryIndex == -1) texture->instanceEntryIndex = entryPosition;
  }
}

bool WriterEngine::closeDataFiles() {
  bool allOnDisk = true;
  for (std::size_t n = 0; n < dataFiles.size(); ++n) {
    if (!dataFiles[n]) continue;
    // Only files that received bytes need them on disk; a file whose every open failed
    // holds nothing of this writer.
    if (dataFileWritten[n] && !dataFiles[n]->syncToDisk()) allOnDisk = false;
    dataFiles[n].reset();
  }
  return allOnDisk;
}

void WriterEngine::publishHeader() {
  // Written beside the header under a name of its own and renamed over it, so a header on
  // disk is always complete. Under the lock of the base, even when no data file was
  // written: another writer may be putting its own cache there.
  if (!lock.acquire()) {
    fail(lock.refusal());
    return;
  }
  // Blobs were refused because the old cache could not go (on Windows, a Reader holds one of
  // its files): it stays whole, header included.
  if (oldCacheStays && !oldCacheCleared) return;
  const std::wstring temporary = temporaryPathFor(index.headerPath);
  platform::FileSystem& files = platform::fileSystem();
  bool written = false;
  bool placed = false;
  try {
    written = writeHeaderFile(temporary, index, packageRecords, imageInputs);
    placed = written && putInPlace(temporary, index.headerPath);
  } catch (const std::bad_alloc&) {
    files.remove(temporary);
    throw;
  }
  if (!placed) {
    fail(written ? WriteFailure::CannotRename : WriteFailure::CannotWrite);
    files.remove(temporary);
    return;
  }
  syncFolderOf(index.headerPath);
  headerPublished = true;
}

void WriterEngine::abandonCommit() noexcept {
  // No header was published; the data files close as the members go.
  committed = true;
}

}  // namespace TextureCache
