/*
 * Makes a wrapped file system fail on command and counts what it is asked to do. Apart from a
 * stream's identify, calls on the layer and on its streams first pass through State::refuses,
 * which counts the operation, runs the hook, decides and logs. A refused call reports failure by
 * itself; otherwise it goes on to the wrapped object, and close goes on either way. The layer and
 * its streams share one State by shared pointer, so a stream can outlive the layer that opened it.
 */
#include "support/fault_file_system.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace zib_test {

using TextureCache::platform::FileIdentity;
using TextureCache::platform::FileSystem;
using TextureCache::platform::Stream;
using TextureCache::platform::StreamMode;

namespace {

// The counts order nothing: the code under test must bring its own synchronisation.
constexpr auto kRelaxed = std::memory_order_relaxed;

const char* modeName(StreamMode mode) {
  switch (mode) {
    case StreamMode::Read:
      return "openread";
    case StreamMode::Create:
      return "create";
    case StreamMode::Append:
      return "reopen";
    case StreamMode::OpenOrCreate:
      return "openlock";
  }
  // Reached only by a value outside the four modes above.
  return "open";
}

}  // namespace

const char* fileOpName(FileOp op) {
  // Indexed by the value of FileOp, so the order must match the enum. A missing entry would still
  // compile and leave a null name at the end.
  static constexpr std::array<const char*, kFileOpKinds> names = {
      "open",  "read",   "append", "flush",  "sync",    "length",
      "close", "exists", "remove", "rename", "syncdir", "identify", "kind",  "list"};
  return names[static_cast<unsigned>(op)];
}

// Accepts both separators: "dir\a.zib" and "dir/a.zib" both give "a.zib", and a path ending in a
// separator gives an empty name. Each wide character is cast to char on its own, which keeps plain
// ASCII as it is.
std::string leafName(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"/\\");
  const std::wstring leaf = slash == std::wstring::npos ? path : path.substr(slash + 1);
  std::string narrow;
  for (const wchar_t c : leaf) narrow += static_cast<char>(c);
  return narrow;
}

struct FaultFileSystem::State {
  // Counts one operation, runs the hook, asks the counter, the predicate and for an append the
  // budget, and logs it; true when it must fail.
  bool refuses(FileOp op, const char* name, const std::string& leaf, std::uint32_t bytes = 0) {
    counts[static_cast<unsigned>(op)].fetch_add(1, kRelaxed);
    // fetch_add returns the value before the addition, so adding one numbers the first operation
    // 1.
    const std::uint64_t number = total.fetch_add(1, kRelaxed) + 1;
    bool refused = false;
    // Only kinds in the mask advance the counter. After failAt(2, false, maskOf(FileOp::Append)),
    // the sequence open, append, flush, append fails at the last call, the second append.
    if ((faultOps.load(kRelaxed) & maskOf(op)) != 0) {
      const std::uint64_t nth = seen.fetch_add(1, kRelaxed) + 1;
      const std::uint64_t k = faultAt.load(kRelaxed);
      refused = k != 0 && (nth == k || (fromThenOn.load(kRelaxed) && nth > k));
    }
    // Runs after counting but before the call goes on or is logged, so a hook that ends the
    // process leaves this operation undone.
    if (hook) hook(number, op);
    // Asked even when the counter has already refused, so a predicate that keeps its own tally
    // sees every operation.
    if (fail && fail(name, leaf)) refused = true;
    // Comes last so that an append refused for another reason takes nothing from the budget.
    if (!refused && op == FileOp::Append && !spend(bytes)) refused = true;
    if (refused) failureCount.fetch_add(1, kRelaxed);
    if (logging.load(kRelaxed)) {
      std::lock_guard<std::mutex> guard(lock);
      lines.push_back(name + (" " + leaf) + (refused ? " failed" : ""));
    }
    return refused;
  }

  // For operations logged under their kind's own name; open passes the name of its mode instead.
  bool refuses(FileOp op, const std::string& leaf, std::uint32_t bytes = 0) {
    return refuses(op, fileOpName(op), leaf, bytes);
  }

  void queried(const std::wstring& path) {
    if (!logging.load(kRelaxed)) return;
    std::lock_guard<std::mutex> guard(lock);
    queries.push_back(path);
  }

  // Takes n bytes from the budget; false, counted, when fewer are left, with the error
  // number of a full disk.
  bool spend(std::uint32_t n) {
    // All or nothing: with 10 bytes left, an append of 8 leaves 2, one of 4 is then refused, and
    // one of 2 still fits. When another thread changes the budget first, the failed exchange
    // reloads left and the check runs again, so the budget can't wrap below zero.
    std::uint64_t left = budget.load(kRelaxed);
    do {
      if (n > left) {
        budgetRefusals.fetch_add(1, kRelaxed);
        errno = ENOSPC;
        return false;
      }
    } while (!budget.compare_exchange_weak(left, left - n, kRelaxed));
    return true;
  }

  // Leaves seen and the tallies alone; failAt starts seen again when it sets the next fault.
  void lift() {
    faultAt.store(0, kRelaxed);
    faultOps.store(0, kRelaxed);
  }

  std::array<std::atomic<std::uint64_t>, kFileOpKinds> counts{};
  std::atomic<std::uint64_t> total{0};
  std::atomic<std::uint64_t> faultAt{0};
  std::atomic<bool> fromThenOn{false};
  std::atomic<FileOpMask> faultOps{0};
  // Operations matching faultOps since the last failAt or reset; compared with faultAt.
  std::atomic<std::uint64_t> seen{0};
  std::atomic<std::uint64_t> failureCount{0};
  // The maximum stands for no limit in practice.
  std::atomic<std::uint64_t> budget{std::numeric_limits<std::uint64_t>::max()};
  std::atomic<std::uint64_t> budgetRefusals{0};
  std::atomic<std::int64_t> opened{0};
  std::atomic<std::int64_t> closed{0};
  std::atomic<int> openError{EIO};
  std::atomic<bool> logging{false};
  std::atomic<bool> shortWrites{false};
  std::atomic<bool> hollowAppends{false};
  std::atomic<bool> allocationFailureFailsTheWrite{false};
  Predicate fail;
  Hook hook;

  // Guards lines and queries only. The hook and the predicate run without it, so they may read the
  // log.
  mutable std::mutex lock;
  std::vector<std::string> lines;
  std::vector<std::wstring> queries;
};

namespace {

// One stream of the layer: asks the shared state before every call to the wrapped stream.
class FaultStream final : public Stream {
 public:
  FaultStream(std::unique_ptr<Stream> wrapped, std::shared_ptr<FaultFileSystem::State> shared,
              std::string leaf)
      : inner(std::move(wrapped)), state(std::move(shared)), name(std::move(leaf)) {
    // Counted here, so only opens that produced a stream appear in the tally, each matched by one
    // close at the latest in the destructor.
    state->opened.fetch_add(1, kRelaxed);
  }
  ~FaultStream() override { close(); }
  FaultStream(const FaultStream&) = delete;
  FaultStream& operator=(const FaultStream&) = delete;

  bool readAt(void* into, std::uint32_t n, std::uint64_t offset) override {
    if (state->refuses(FileOp::Read, name)) {
      std::memset(into, 0xA5, n);
      return false;
    }
    return inner->readAt(into, n, offset);
  }

  bool append(const void* bytes, std::uint32_t n) override {
    if (state->refuses(FileOp::Append, name, n)) {
      // An append of 5 bytes writes 2; one of 1 byte has no half to write. The outcome of the
      // partial write is ignored because the append fails regardless.
      if (state->shortWrites.load(kRelaxed) && n > 1) {
        guarded([&] { return inner->append(bytes, n / 2); });
      }
      return false;
    }
    // Checked after refuses, so hollow appends are still counted, can still fail and still use up
    // the budget.
    if (state->hollowAppends.load(kRelaxed)) {
      hollowBytes += n;
      return true;
    }
    return guarded([&] { return inner->append(bytes, n); });
  }

  bool flush() override {
    return !state->refuses(FileOp::Flush, name) && guarded([&] { return inner->flush(); });
  }
  bool syncToDisk() override {
    return !state->refuses(FileOp::Sync, name) && guarded([&] { return inner->syncToDisk(); });
  }
  bool length(std::uint64_t& result) override {
    if (state->refuses(FileOp::Length, name) || !inner->length(result)) return false;
    // Keeps the length consistent with the appends reported as done: 100 bytes in the file and two
    // hollow appends of 20 give 140.
    result += hollowBytes;
    return true;
  }

  bool close() override {
    // Lets the destructor follow an explicit close without counting or closing twice. A repeated
    // close returns true even if the first one failed.
    if (closed) return true;
    closed = true;
    const bool fail = state->refuses(FileOp::Close, name);
    // A failed close still gives the file back: the descriptor is gone either way.
    const bool ok = inner->close();
    state->closed.fetch_add(1, kRelaxed);
    return ok && !fail;
  }

  // Known since the open, so no operation of its own.
  bool identify(FileIdentity& identity) override { return inner->identify(identity); }

 private:
  // Turns bad_alloc into a failed operation when the setting is on; other exceptions pass through
  // in either case.
  template <typename Operation>
  bool guarded(Operation operation) {
    if (!state->allocationFailureFailsTheWrite.load(kRelaxed)) return operation();
    try {
      return operation();
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  std::unique_ptr<Stream> inner;
  std::shared_ptr<FaultFileSystem::State> state;
  const std::string name;
  std::uint64_t hollowBytes = 0;
  bool closed = false;
};

}  // namespace

FaultFileSystem::FaultFileSystem(FileSystem& files)
    : state(std::make_shared<State>()), wrapped(files) {}

// Delegates to the constructor above with its default, the native file system.
FaultFileSystem::FaultFileSystem(std::uint64_t byteBudget) : FaultFileSystem() {
  state->budget.store(byteBudget, kRelaxed);
}

// The predicate and the hook belong to the test that set them; streams left over must not
// call into it after it is gone.
FaultFileSystem::~FaultFileSystem() {
  state->lift();
  state->fail = nullptr;
  state->hook = nullptr;
}

void FaultFileSystem::failWhen(Predicate predicate) { state->fail = std::move(predicate); }

// Restarts seen, so k is relative to this call: with k 3 and fromThenOn, two matching operations
// pass and all later ones fail until the fault is lifted or replaced.
void FaultFileSystem::failAt(std::uint64_t k, bool fromThenOn, FileOpMask ops) {
  state->faultAt.store(k, kRelaxed);
  state->fromThenOn.store(fromThenOn, kRelaxed);
  state->seen.store(0, kRelaxed);
  state->faultOps.store(ops, kRelaxed);
}

void FaultFileSystem::lift() { state->lift(); }

// The remaining budget, its refusals and the opened and closed tallies carry over, so openStreams
// stays right for streams opened before the reset.
void FaultFileSystem::reset() {
  state->lift();
  state->seen.store(0, kRelaxed);
  for (auto& count : state->counts) count.store(0, kRelaxed);
  state->total.store(0, kRelaxed);
  state->failureCount.store(0, kRelaxed);
  std::lock_guard<std::mutex> guard(state->lock);
  state->lines.clear();
  state->queries.clear();
}

// Adds up the kinds whose bit is set: Open is bit 0 and Close bit 6, so a mask of 65 sums those
// two.
std::uint64_t FaultFileSystem::operations(FileOpMask ops) const {
  std::uint64_t sum = 0;
  for (unsigned kind = 0; kind < kFileOpKinds; ++kind) {
    if ((ops & maskOf(static_cast<FileOp>(kind))) != 0) sum += state->counts[kind].load(kRelaxed);
  }
  return sum;
}

std::uint64_t FaultFileSystem::failures() const { return state->failureCount.load(kRelaxed); }

void FaultFileSystem::setHook(Hook hook) { state->hook = std::move(hook); }

std::uint64_t FaultFileSystem::refusedAppends() const {
  return state->budgetRefusals.load(kRelaxed);
}

void FaultFileSystem::setShortWrites(bool enabled) { state->shortWrites.store(enabled, kRelaxed); }

void FaultFileSystem::setHollowAppends(bool enabled) {
  state->hollowAppends.store(enabled, kRelaxed);
}

void FaultFileSystem::setAllocationFailureFailsTheWrite(bool enabled) {
  state->allocationFailureFailsTheWrite.store(enabled, kRelaxed);
}

void FaultFileSystem::setOpenError(int error) { state->openError.store(error, kRelaxed); }

void FaultFileSystem::setLogging(bool enabled) { state->logging.store(enabled, kRelaxed); }

std::vector<std::string> FaultFileSystem::log() const {
  std::lock_guard<std::mutex> guard(state->lock);
  return state->lines;
}

std::vector<std::wstring> FaultFileSystem::queried() const {
  std::lock_guard<std::mutex> guard(state->lock);
  return state->queries;
}

std::int64_t FaultFileSystem::opens() const { return state->opened.load(kRelaxed); }

std::int64_t FaultFileSystem::closes() const { return state->closed.load(kRelaxed); }

// Two separate reads, so the difference is exact only while no stream is being opened or closed.
std::int64_t FaultFileSystem::openStreams() const { return opens() - closes(); }

std::unique_ptr<Stream> FaultFileSystem::open(const std::wstring& path, StreamMode mode,
                                              int& error) {
  std::string leaf = leafName(path);
  if (state->refuses(FileOp::Open, modeName(mode), leaf)) {
    // Only a refused open reports the configured number; when the wrapped open fails, its own
    // error stands.
    error = state->openError.load(kRelaxed);
    return nullptr;
  }
  std::unique_ptr<Stream> stream = wrapped.open(path, mode, error);
  if (stream == nullptr) return nullptr;
  return std::make_unique<FaultStream>(std::move(stream), state, std::move(leaf));
}

bool FaultFileSystem::exists(const std::wstring& path) {
  // Recorded before the decision, so a refused query is listed too.
  state->queried(path);
  return !state->refuses(FileOp::Exists, leafName(path)) && wrapped.exists(path);
}

bool FaultFileSystem::identify(const std::wstring& path, FileIdentity& identity, int& error) {
  state->queried(path);
  if (state->refuses(FileOp::Identify, leafName(path))) {
    error = EIO;
    return false;
  }
  return wrapped.identify(path, identity, error);
}

TextureCache::platform::EntryKind FaultFileSystem::entryKind(const std::wstring& path) {
  state->queried(path);
  if (state->refuses(FileOp::Kind, leafName(path))) {
    // The return type has no separate error, so a refusal shows as Unknown.
    return TextureCache::platform::EntryKind::Unknown;
  }
  return wrapped.entryKind(path);
}

bool FaultFileSystem::remove(const std::wstring& path) {
  return !state->refuses(FileOp::Remove, leafName(path)) && wrapped.remove(path);
}

bool FaultFileSystem::rename(const std::wstring& from, const std::wstring& to) {
  // The predicate and the log get both leaf names joined by a space, as in "a.tmp a.zib".
  return !state->refuses(FileOp::Rename, leafName(from) + " " + leafName(to)) &&
         wrapped.rename(from, to);
}

bool FaultFileSystem::syncDirectoryOf(const std::wstring& path) {
  return !state->refuses(FileOp::SyncDirectory, leafName(path)) && wrapped.syncDirectoryOf(path);
}

bool FaultFileSystem::listBeside(const std::wstring& prefix, std::vector<std::wstring>& paths) {
  // Cleared first, so a refused listing leaves no old paths behind.
  paths.clear();
  return !state->refuses(FileOp::List, leafName(prefix)) && wrapped.listBeside(prefix, paths);
}

}  // namespace zib_test
