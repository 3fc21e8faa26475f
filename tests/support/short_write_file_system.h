#ifndef ZIB_TESTS_SUPPORT_SHORT_WRITE_FILE_SYSTEM_H
#define ZIB_TESTS_SUPPORT_SHORT_WRITE_FILE_SYSTEM_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "support/forwarding_file_system.h"

namespace zib_test {

// The native file system, except that appends are refused once a budget of bytes has been
// written (as on a full disk) and, when asked, every flush to stable storage fails. Install
// it with ScopedFileSystem while no file is open.
class ShortWriteFileSystem : public ForwardingFileSystem {
 public:
  explicit ShortWriteFileSystem(std::uint64_t byteBudget, bool failSync = false)
      : budget(byteBudget), syncFails(failSync) {}

  std::unique_ptr<TextureCache::platform::Stream> open(const std::wstring& path,
                                                       TextureCache::platform::StreamMode mode,
                                                       int& error) override;

  std::uint64_t refusedAppends() const { return refused.load(); }

 private:
  class LimitedStream;

  std::atomic<std::uint64_t> budget;
  const bool syncFails;
  std::atomic<std::uint64_t> refused{0};
};

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_SHORT_WRITE_FILE_SYSTEM_H
