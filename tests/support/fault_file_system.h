#ifndef ZIB_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H
#define ZIB_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zib_test {

// Every file operation the library can make, as the fault layer counts them.
enum class FileOp : unsigned {
  Open,
  Read,
  Append,
  Flush,
  Sync,
  Length,
  Close,
  Exists,
  Remove,
  Rename,
  SyncDirectory,
  Identify,
  Kind,
  List,
};
constexpr unsigned kFileOpKinds = 14;

using FileOpMask = std::uint32_t;
constexpr FileOpMask maskOf(FileOp op) { return FileOpMask{1} << static_cast<unsigned>(op); }
constexpr FileOpMask kEveryFileOp = (FileOpMask{1} << kFileOpKinds) - 1;

// The operation's name in the log and to the predicate: "open", "read", "append", "flush",
// "sync", "length", "close", "exists", "remove", "rename", "syncdir", "identify", "kind",
// "list". An open is named there by its mode instead: "openread", "create", "reopen",
// "openlock".
const char* fileOpName(FileOp op);

// Wraps another file system (the native one unless told otherwise) and makes operations fail
// in three ways that combine:
// - a predicate over (operation, leaf name), asked before every operation;
// - a counter: the k-th operation of chosen kinds fails, only that one or every one from it
//   on, so that a test can sweep k over every site a scenario reaches;
// - a byte budget: appends are refused once it is spent, as on a full disk.
// A failed operation changes nothing underneath, except that a failed read scribbles over its
// destination (a caller must not use it), a failed close still releases the file, and with
// short writes a failed append writes the first half of its bytes.
//
// Asked to, it logs every operation as "operation file", the file by its leaf name: "create
// a.0.data.zib", "append ...", "rename from to", "syncdir ..."; a failed one with " failed"
// after it. Any thread may call it; set the predicate and the hook while no operation runs.
// Counting takes no lock, and without the log an operation locks and records nothing, so the
// thread tests see only the synchronisation of the code under test. Streams stay valid after
// the layer goes; no predicate, hook or counted fault reaches them from then on.
class FaultFileSystem : public TextureCache::platform::FileSystem {
 public:
  using Predicate = std::function<bool(const std::string& operation, const std::string& leaf)>;
  using Hook = std::function<void(std::uint64_t operation, FileOp op)>;

  explicit FaultFileSystem(
      TextureCache::platform::FileSystem& wrapped = TextureCache::platform::nativeFileSystem());
  // Appends are refused once byteBudget bytes have been written.
  explicit FaultFileSystem(std::uint64_t byteBudget);
  ~FaultFileSystem() override;
  FaultFileSystem(const FaultFileSystem&) = delete;
  FaultFileSystem& operator=(const FaultFileSystem&) = delete;

  // True makes the operation fail. It runs in the calling thread, so a test can also hold an
  // operation up from here. Null asks nothing.
  void failWhen(Predicate predicate);

  // Counts from now the operations in `ops`; the k-th (1-based) fails, and with fromThenOn
  // every later one too. k 0 fails nothing.
  void failAt(std::uint64_t k, bool fromThenOn, FileOpMask ops = kEveryFileOp);
  // Lifts the counted fault; counting goes on.
  void lift();
  // Lifts the counted fault, starts every count again at 0 and empties the log.
  void reset();
  // Operations of the given kinds since the last reset.
  std::uint64_t operations(FileOpMask ops = kEveryFileOp) const;
  // Operations failed since the last reset, for whatever reason.
  std::uint64_t failures() const;
  // Runs before every operation with its number since the last reset (1-based); a kill test
  // ends the process from here.
  void setHook(Hook hook);

  // Appends refused by the byte budget.
  std::uint64_t refusedAppends() const;
  // With it, a failed append writes the first half of its bytes before failing.
  void setShortWrites(bool enabled);
  // With it, appends succeed and count towards the stream's length without reaching the file.
  void setHollowAppends(bool enabled);
  // With it, an allocation failure inside a wrapped stream's append, flush or sync makes that
  // operation fail instead of escaping from it, as a file layer that reserves its buffers
  // would behave.
  void setAllocationFailureFailsTheWrite(bool enabled);
  // The error number a failed open reports (EIO unless set).
  void setOpenError(int error);

  // Off unless asked: the log and the status queries below are recorded only with it.
  void setLogging(bool enabled);
  std::vector<std::string> log() const;
  // The full path of every status query (exists, identify), in order.
  std::vector<std::wstring> queried() const;

  // Streams opened through it, those of them closed since, and those still open.
  std::int64_t opens() const;
  std::int64_t closes() const;
  std::int64_t openStreams() const;

  std::unique_ptr<TextureCache::platform::Stream> open(const std::wstring& path,
                                                       TextureCache::platform::StreamMode mode,
                                                       int& error) override;
  bool exists(const std::wstring& path) override;
  bool identify(const std::wstring& path, TextureCache::platform::FileIdentity& identity,
                int& error) override;
  TextureCache::platform::EntryKind entryKind(const std::wstring& path) override;
  bool remove(const std::wstring& path) override;
  bool rename(const std::wstring& from, const std::wstring& to) override;
  bool syncDirectoryOf(const std::wstring& path) override;
  bool listBeside(const std::wstring& prefix, std::vector<std::wstring>& paths) override;

  struct State;

 private:
  std::shared_ptr<State> state;
  TextureCache::platform::FileSystem& wrapped;
};

// The last component of a path, as plain text.
std::string leafName(const std::wstring& path);

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H
