#ifndef ZIB_TESTS_SUPPORT_SHORT_WRITE_FILE_SYSTEM_H
#define ZIB_TESTS_SUPPORT_SHORT_WRITE_FILE_SYSTEM_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace zib_test {

// The native file system, except that appends are refused once a budget of bytes has been
// written (as on a full disk) and, when asked, every flush to stable storage fails. Install
// it with ScopedFileSystem while no file is open.
class ShortWriteFileSystem : public TextureCache::platform::FileSystem {
 public:
  explicit ShortWriteFileSystem(std::uint64_t byteBudget, bool failSync = false)
      : budget(byteBudget), syncFails(failSync) {}

  std::unique_ptr<TextureCache::platform::Stream> open(const std::wstring& path,
                                                       TextureCache::platform::StreamMode mode,
                                                       int& error) override;
  bool exists(const std::wstring& path) override;
  bool remove(const std::wstring& path) override;
  bool rename(const std::wstring& from, const std::wstring& to) override;
  bool syncDirectoryOf(const std::wstring& path) override;

  std::uint64_t refusedAppends() const { return refused.load(); }

 private:
  class LimitedStream;

  std::atomic<std::uint64_t> budget;
  const bool syncFails;
  std::atomic<std::uint64_t> refused{0};
};

// Puts a file system behind the library's file calls for one scope.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(TextureCache::platform::FileSystem& replacement) {
    TextureCache::platform::setFileSystem(&replacement);
  }
  ~ScopedFileSystem() { TextureCache::platform::setFileSystem(nullptr); }
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;
};

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_SHORT_WRITE_FILE_SYSTEM_H
