/*
 * Helpers that make repeatable test data and control or observe the files the process holds open.
 * Contents depend only on size and seed, so a test can compute the expected bytes again instead of
 * storing them.
 */
#include "support/reader_cache.h"

#include <gtest/gtest.h>

#include <memory>

#include "format/header.h"
#include "format/package_record.h"
#include "storage/codec.h"
#include "storage/file_pool.h"
#include "support/temp_dir.h"

namespace zib_test {

std::string numbered(const std::string& prefix, std::uint32_t n) {
  // Appending, not "literal" + string: GCC 12 warns falsely about the latter at -O2.
  std::string text = prefix;
  text += std::to_string(n);
  return text;
}

std::vector<std::uint8_t> patternBytes(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(n);
  std::uint32_t state = seed * 2654435761u + 0x9E3779B9u;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
    // periods.
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

// Each level takes the next seed. A 5 x 2 start gives levels of 5 x 2, 2 x 1 and 1 x 1, so 10, 2
// and 1 bytes; a side stays at 1 once there.
std::vector<std::vector<std::uint8_t>> halvingChain(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t seed) {
  std::vector<std::vector<std::uint8_t>> levels;
  for (;;) {
    levels.push_back(patternBytes(std::size_t{width} * height, seed++));
    if (width == 1 && height == 1) break;
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
  return levels;
}

// The count includes the descriptor that the iteration itself holds, so compare two results rather
// than reading one as exact.
std::optional<std::size_t> openDescriptorCount() {
#if defined(__linux__)
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  if (error) return std::nullopt;
  return count;
#else
  return std::nullopt;
#endif
}

void evictPooledStreams(const std::filesystem::path& folder) {
  std::vector<std::unique_ptr<TextureCache::PooledFile>> fillers;
  // The <= makes one file more than the limit, and the vector keeps them all alive until the end.
  for (std::uint32_t i = 0; i <= TextureCache::FilePool::kMaxOpenStreams; ++i) {
    const auto file = folder / numbered("evict_", i);
    writeFileBytes(file, {1});
    fillers.push_back(std::make_unique<TextureCache::PooledFile>(file.wstring(), true));
  }
}

}  // namespace zib_test
