#ifndef ZIB_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H
#define ZIB_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace zib_test {

// Every file operation the library can make, as the fault layer counts them.
enum class FileOp : unsigned {
  Open,
  Read,
  Write,
  Flush,
  Sync,
  Length,
  Close,
  Exists,
  Remove,
  Rename,
  SyncDirectory,
  Identify,
};
constexpr unsigned kFileOpKinds = 12;

using FileOpMask = std::uint32_t;
constexpr FileOpMask maskOf(FileOp op) { return FileOpMask{1} << static_cast<unsigned>(op); }
constexpr FileOpMask kEveryFileOp = (FileOpMask{1} << kFileOpKinds) - 1;

const char* fileOpName(FileOp op);

// Wraps another file system (the native one by default) and makes the k-th counted operation
// fail, either only that one or every one from it on, so that a test can sweep k over every
// site a scenario reaches. A failed operation changes nothing underneath, except that a
// failed read scribbles over its destination (a caller must not use it) and a failed close
// still releases the file. Any thread may call it; streams stay valid after the layer goes.
class FaultInjectingFileSystem : public TextureCache::platform::FileSystem {
 public:
  using Hook = std::function<void(std::uint64_t operation, FileOp op)>;

  explicit FaultInjectingFileSystem(
      TextureCache::platform::FileSystem& inner = TextureCache::platform::nativeFileSystem());
  ~FaultInjectingFileSystem() override;
  FaultInjectingFileSystem(const FaultInjectingFileSystem&) = delete;
  FaultInjectingFileSystem& operator=(const FaultInjectingFileSystem&) = delete;

  // Counts from now the operations in `ops`; the k-th (1-based) fails, and with fromThenOn
  // every later one too. k 0 fails nothing.
  void failAt(std::uint64_t k, bool fromThenOn, FileOpMask ops = kEveryFileOp);
  // Lifts the fault; counting goes on.
  void lift();
  // Lifts the fault and starts every count again at 0.
  void reset();

  // Operations of the given kinds since the last reset.
  std::uint64_t operations(FileOpMask ops = kEveryFileOp) const;
  std::uint64_t failures() const;
  // Streams opened through this layer and not yet closed.
  std::int64_t openStreams() const;
  // The error number a failed open reports (EIO unless set).
  void setOpenError(int error);
  // With it, a failed append writes the first half of its bytes before failing, as a full
  // disk does.
  void setShortWrites(bool enabled);
  // Runs before every operation with its number since the last reset (1-based); a kill test
  // ends the process from here.
  void setHook(Hook hook);

  std::unique_ptr<TextureCache::platform::Stream> open(const std::wstring& path,
                                                       TextureCache::platform::StreamMode mode,
                                                       int& error) override;
  bool exists(const std::wstring& path) override;
  bool identify(const std::wstring& path, TextureCache::platform::FileIdentity& identity,
                int& error) override;
  bool remove(const std::wstring& path) override;
  bool rename(const std::wstring& from, const std::wstring& to) override;
  bool syncDirectoryOf(const std::wstring& path) override;

  struct State;

 private:
  std::shared_ptr<State> state;
  TextureCache::platform::FileSystem& inner;
};

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H
