// Any bytes as a header: loading either fills the index or leaves it empty, a loaded index
// writes back to a header that loads to the same index, and a reader opened on it probes no
// more data files than its textures name and answers every request as the model says.
#include <zib_api/zib_api.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "format/cache_index.h"
#include "format/header.h"
#include "format/package_record.h"
#include "fuzz_support.h"
#include "storage/whole_file.h"
#include "support/fault_file_system.h"
#include "support/memory_file_system.h"
#include "support/scoped_file_system.h"
#include "writer/header_file.h"

namespace {

const std::wstring kBase = L"/fuzz/header";
const std::wstring kCopy = L"/fuzz/copy";

// Data files 0 and 2 exist, 1 does not: a level of a header that names file 1 must fail.
// File 0 holds the bytes 0..255, file 2 the zlib stream of 64 bytes 0xEE and then 0..15.
std::vector<std::optional<std::vector<std::uint8_t>>> dataFiles() {
  std::vector<std::uint8_t> counting(256);
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  const std::vector<std::uint8_t> plain(64, 0xEE);
  const auto plainSize = static_cast<uLong>(plain.size());
  std::vector<std::uint8_t> stream(compressBound(plainSize));
  uLongf length = static_cast<uLongf>(stream.size());
  compress(stream.data(), &length, plain.data(), plainSize);
  stream.resize(length);
  stream.insert(stream.end(), counting.begin(), counting.begin() + 16);
  return {counting, std::nullopt, stream};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace TextureCache;
  zib_fuzz::loadLibraryOnce();
  static zib_test::MemoryFileSystem memory;
  static zib_test::FaultFileSystem counting(memory);
  static const auto files = dataFiles();
  zib_test::ScopedFileSystem scope(counting);
  memory.clear();
  memory.setFile(kBase + L".hdr.zib", std::vector<std::uint8_t>(data, data + size));
  CacheIndex index(kBase, 0, 1);
  for (std::uint32_t n = 0; n < files.size(); ++n) {
    if (files[n]) memory.setFile(index.dataFilePath(n), *files[n]);
  }

  const bool loaded = loadHeader(index, readWholeFile(index.headerPath));
  if (!loaded && (!index.textures.empty() || !index.names.empty())) {
    zib_fuzz::fail("a failed load left textures or names behind");
  }
  if (loaded) {
    CacheIndex copy = index;
    copy.headerPath = kCopy + L".hdr.zib";
    std::vector<PackageRecord> noRecords;
    ImageInputTable noImageInputs;
    if (!writeHeaderFile(copy.headerPath, copy, noRecords, noImageInputs)) {
      zib_fuzz::fail("a loaded index could not be written back");
    }
    CacheIndex back(kCopy, 0, 1);
    if (!loadHeader(back, readWholeFile(back.headerPath)))
      zib_fuzz::fail("a written header does not load");
    if (back.flags != index.flags || back.dataFileCount != index.dataFileCount ||
        back.names != index.names || !zib_fuzz::sameTextures(back.textures, index.textures)) {
      zib_fuzz::fail("a header written back loads to another index");
    }
  }

  // The data-file numbers the textures name; only these may be probed, with the header
  // before and after them.
  std::set<std::uint32_t> named;
  for (const auto& [name, entry] : index.textures) {
    if (entry.dataFileIndex < index.dataFileCount) named.insert(entry.dataFileIndex);
  }
  counting.reset();
  {
    zib_api::Reader reader(kBase.c_str());
    if (counting.operations(zib_test::maskOf(zib_test::FileOp::Identify)) > named.size() + 2) {
      zib_fuzz::fail("the reader probed data files that no texture names");
    }
    zib_fuzz::checkEveryLevel(reader, index, files, 16, 1u << 16);
  }
  if (memory.openStreams() != 0) zib_fuzz::fail("a stream outlived its reader");
  return 0;
}
