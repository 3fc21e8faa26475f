// Files dropped from the page cache for the cold runs, and the check that they really left.
#ifndef ZIB_BENCH_COMPARE_PAGE_CACHE_H
#define ZIB_BENCH_COMPARE_PAGE_CACHE_H

#include <cstdint>
#include <filesystem>

namespace zib_bench {

// Asks the kernel to forget the file's cached pages (posix_fadvise DONTNEED after a sync).
// Pages some process still maps stay: drop only files nobody maps.
bool dropFromPageCache(const std::filesystem::path& file);
// How many of the file's pages are in the page cache now (mincore); 0 when it is empty.
std::uint64_t residentPages(const std::filesystem::path& file);

}  // namespace zib_bench

#endif  // ZIB_BENCH_COMPARE_PAGE_CACHE_H
