// A whole cache from the fuzzer: header bytes, data files and a list of requests, served from
// memory. Every answer of the reader is checked against the model of fuzz_support: a true
// carries exactly the bytes the index names, and a level the cache holds is delivered.
//
// Input: the cache as fuzz_support's readFuzzedCache takes it, then requests until the input
// ends, each u8 texture choice, u8 size mode, u8 buffer mode and, for the modes that take
// them, u16 width, u16 height and u16 buffer size.
#include <zib_api/zib_api.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/cache_index.h"
#include "format/header.h"
#include "fuzz_support.h"
#include "storage/whole_file.h"
#include "support/fault_file_system.h"
#include "support/memory_file_system.h"
#include "support/scoped_file_system.h"

namespace {

const std::wstring kBase = L"/fuzz/cache";
constexpr std::size_t kMaxRequests = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace TextureCache;
  zib_fuzz::loadLibraryOnce();
  static zib_test::MemoryFileSystem memory;
  zib_test::ScopedFileSystem scope(memory);
  memory.clear();

  zib_fuzz::ByteSource input(data, size);
  CacheIndex index(kBase, 0, 1);
  const zib_fuzz::FuzzedCache fuzzed = zib_fuzz::readFuzzedCache(input);
  const auto& files = fuzzed.dataFiles;
  memory.setFile(index.headerPath, fuzzed.header);
  for (std::uint32_t n = 0; n < files.size(); ++n) {
    if (files[n]) memory.setFile(index.dataFilePath(n), *files[n]);
  }
  if (!loadHeader(index, readWholeFile(index.headerPath))) index.textures.clear();

  zib_api::Reader reader(kBase.c_str());
  std::vector<std::string> names;
  for (const auto& [name, entry] : index.textures) names.push_back(name);
  for (std::size_t request = 0; request < kMaxRequests && !input.empty(); ++request) {
    const std::uint8_t choice = input.u8();
    const std::uint8_t sizeMode = input.u8();
    const std::uint8_t bufferMode = input.u8();
    std::string name = "missing";
    const TextureEntry* entry = nullptr;
    if (!names.empty() && choice != 0xFF) {
      name = names[choice % names.size()];
      entry = &index.textures.find(name)->second;
    }
    if (name.find('\0') != std::string::npos) continue;
    // Size mode below 16: the level-0 size halved that many times; otherwise given.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (sizeMode < 16 && entry != nullptr) {
      width = entry->width >> sizeMode;
      height = entry->height >> sizeMode;
    } else {
      width = input.u16();
      height = input.u16();
    }
    std::uint32_t levelSize = 0;
    if (entry != nullptr) {
      if (const auto level = zib_fuzz::chosenLevel(*entry, width, height)) {
        levelSize = entry->mipLevels[*level].decodedSize;
      }
    }
    // Buffer mode 0: the chosen level's size; 1 and 2: one byte less or more; else given.
    std::uint32_t bufferSize = levelSize;
    if (bufferMode == 1) bufferSize = levelSize - 1;
    if (bufferMode == 2) bufferSize = levelSize + 1;
    if (bufferMode > 2) bufferSize = input.u16();
    if (bufferSize > (1u << 20)) continue;
    std::vector<std::uint8_t> buffer(std::max<std::uint32_t>(bufferSize, 1), 0x5A);
    const bool delivered = reader.getMipMap(name.c_str(), width, height,
                                            reinterpret_cast<char*>(buffer.data()), bufferSize);
    buffer.resize(bufferSize);
    zib_fuzz::checkAnswer(delivered, buffer,
                          zib_fuzz::expectedLevel(index, files, name, width, height, bufferSize));
  }
  zib_fuzz::checkEveryLevel(reader, index, files, 4, 1u << 16);
  return 0;
}
