#ifndef ZIB_TESTS_SUPPORT_WRITER_FAULT_FILE_SYSTEM_H
#define ZIB_TESTS_SUPPORT_WRITER_FAULT_FILE_SYSTEM_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/forwarding_file_system.h"

namespace zib_test {

// The native file system with a log of what the library asks of it and a hook that can
// make single operations fail. Log lines read "operation file", the file by its leaf name:
// "create a.0.data.zib", "append ...", "sync ...", "remove ...", "rename from to",
// "syncdir ...". A failed operation is logged with " failed" after it.
class FaultFileSystem : public ForwardingFileSystem {
 public:
  FaultFileSystem() = default;
  // Appends are refused once byteBudget bytes have been written (as on a full disk).
  explicit FaultFileSystem(std::uint64_t byteBudget) : budget(byteBudget) {}

  // Asked before every operation with (operation, leaf name); true makes it fail. A failed
  // append or sync leaves the file as it was. It runs in the calling thread, so a test can
  // also hold an operation up from here; set it before the threads that use the files start.
  std::function<bool(const std::string& operation, const std::string& leaf)> fail;
  // Off: nothing is logged, so streams allocate nothing of their own.
  bool logging = true;
  // On: appends succeed and count towards the stream's length without reaching the file.
  std::atomic<bool> hollowAppends{false};
  // On: an allocation failure inside a native stream operation makes that operation fail
  // instead of escaping from it, as a file layer that reserves its buffers would behave.
  bool allocationFailureFailsTheWrite = false;

  std::vector<std::string> log() const;
  // The path of every status query (exists, identify), in order; they are never refused.
  std::vector<std::wstring> queried() const;
  // Appends refused by the byte budget.
  std::uint64_t refusedAppends() const { return refused.load(); }
  // Streams opened through it, and those of them destroyed (closed) since.
  std::atomic<int> opens{0};
  std::atomic<int> closes{0};
  int liveStreams() const { return opens.load() - closes.load(); }

  std::unique_ptr<TextureCache::platform::Stream> open(const std::wstring& path,
                                                       TextureCache::platform::StreamMode mode,
                                                       int& error) override;
  bool exists(const std::wstring& path) override;
  bool identify(const std::wstring& path, TextureCache::platform::FileIdentity& identity,
                int& error) override;
  bool remove(const std::wstring& path) override;
  bool rename(const std::wstring& from, const std::wstring& to) override;
  bool syncDirectoryOf(const std::wstring& path) override;

  // Used by its streams.
  bool attempt(const char* operation, const std::string& leaf);
  bool attemptAppend(const std::string& leaf, std::uint32_t n);
  void record(const std::string& line);

 private:
  // Logs the operation and says whether it goes ahead.
  bool logged(const char* operation, const std::string& leaf, bool refusedNow);
  // Takes n bytes from the budget; false, counted, when fewer are left.
  bool spend(std::uint32_t n);

  mutable std::mutex lock;
  std::vector<std::string> lines;
  std::vector<std::wstring> queries;
  std::atomic<std::uint64_t> budget{std::numeric_limits<std::uint64_t>::max()};
  std::atomic<std::uint64_t> refused{0};
};

// The last component of a path, as plain text.
std::string leafName(const std::wstring& path);

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_WRITER_FAULT_FILE_SYSTEM_H
