#ifndef ZIB_TESTS_SUPPORT_READER_CACHE_H
#define ZIB_TESTS_SUPPORT_READER_CACHE_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "format/cache_index.h"
#include "platform/platform.h"
#include "support/cache_builder.h"

namespace zib_test {

// prefix followed by n in decimal, such as "t12".
std::string numbered(const std::string& prefix, std::uint32_t n);
// n bytes that differ from those of every other seed.
std::vector<std::uint8_t> patternBytes(std::size_t n, std::uint32_t seed);
// Levels of a halving chain from width x height down to 1 x 1, one byte per pixel.
std::vector<std::vector<std::uint8_t>> halvingChain(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t seed);

// Open descriptors of this process, where the system can tell (Linux: /proc/self/fd).
std::optional<std::size_t> openDescriptorCount();

// Closes every idle stream of the file pool by opening more files than it keeps open. The
// filler files go into `folder`.
void evictPooledStreams(const std::filesystem::path& folder);

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_READER_CACHE_H
