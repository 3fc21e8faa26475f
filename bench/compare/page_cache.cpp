/*
 * Evicts a file's pages from the kernel's cache and counts those still resident; each call opens
 * and closes its own descriptor, keeping no state between calls.
 */
#include "page_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace zib_bench {

bool dropFromPageCache(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Sync comes first because DONTNEED leaves dirty pages cached; length 0 means through the end of
  // the file.
  const bool dropped = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return dropped;
}

std::uint64_t residentPages(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat status {};
  std::uint64_t resident = 0;
  if (::fstat(fd, &status) == 0 && status.st_size > 0) {
    const auto length = static_cast<std::size_t>(status.st_size);
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (mapped != MAP_FAILED) {
      const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      // Rounds up, as mincore writes one byte per page, partial last one included: 4097 bytes with
      // 4096-byte pages need 2.
      std::vector<unsigned char> pages((length + page - 1) / page);
      if (::mincore(mapped, length, pages.data()) == 0) {
        // Only the lowest bit tells residency; the others are reserved.
        for (const unsigned char state : pages) resident += state & 1u;
      }
      ::munmap(mapped, length);
    }
  }
  ::close(fd);
  return resident;
}

}  // namespace zib_bench
