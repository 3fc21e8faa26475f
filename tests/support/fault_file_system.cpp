#include "support/fault_file_system.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace zib_test {

using TextureCache::platform::FileSystem;
using TextureCache::platform::Stream;
using TextureCache::platform::StreamMode;

const char* fileOpName(FileOp op) {
  static constexpr std::array<const char*, kFileOpKinds> names = {
      "open",  "read",   "write",  "flush",  "sync",           "length",
      "close", "exists", "remove", "rename", "sync directory", "identify"};
  return names[static_cast<unsigned>(op)];
}

struct FaultInjectingFileSystem::State {
  // Counts one operation, runs the hook and says whether the operation must fail.
  bool shouldFail(FileOp op) {
    Hook current;
    std::uint64_t number = 0;
    bool fail = false;
    {
      std::lock_guard<std::mutex> guard(lock);
      ++counts[static_cast<unsigned>(op)];
      number = ++total;
      if ((faultOps & maskOf(op)) != 0) {
        ++seen;
        fail = faultAt != 0 && (seen == faultAt || (fromThenOn && seen > faultAt));
      }
      if (fail) ++failureCount;
      current = hook;
    }
    if (current) current(number, op);
    return fail;
  }

  void opened(std::int64_t delta) {
    std::lock_guard<std::mutex> guard(lock);
    openCount += delta;
  }

  mutable std::mutex lock;
  std::array<std::uint64_t, kFileOpKinds> counts{};
  std::uint64_t total = 0;
  std::uint64_t faultAt = 0;
  bool fromThenOn = false;
  FileOpMask faultOps = 0;
  std::uint64_t seen = 0;
  std::uint64_t failureCount = 0;
  std::int64_t openCount = 0;
  int openError = EIO;
  bool shortWrites = false;
  Hook hook;
};

namespace {

// One stream of the layer: asks the shared state before every call to the wrapped stream.
class FaultStream final : public Stream {
 public:
  FaultStream(std::unique_ptr<Stream> wrapped,
              std::shared_ptr<FaultInjectingFileSystem::State> shared)
      : inner(std::move(wrapped)), state(std::move(shared)) {
    state->opened(1);
  }
  ~FaultStream() override { close(); }

  bool readAt(void* into, std::uint32_t n, std::uint64_t offset) override {
    if (state->shouldFail(FileOp::Read)) {
      std::memset(into, 0xA5, n);
      return false;
    }
    return inner->readAt(into, n, offset);
  }

  bool append(const void* bytes, std::uint32_t n) override {
    if (state->shouldFail(FileOp::Write)) {
      bool shortWrite = false;
      {
        std::lock_guard<std::mutex> guard(state->lock);
        shortWrite = state->shortWrites;
      }
      if (shortWrite && n > 1) inner->append(bytes, n / 2);
      return false;
    }
    return inner->append(bytes, n);
  }

  bool flush() override { return !state->shouldFail(FileOp::Flush) && inner->flush(); }
  bool syncToDisk() override { return !state->shouldFail(FileOp::Sync) && inner->syncToDisk(); }
  bool length(std::uint64_t& result) override {
    return !state->shouldFail(FileOp::Length) && inner->length(result);
  }

  bool close() override {
    if (closed) return true;
    closed = true;
    const bool fail = state->shouldFail(FileOp::Close);
    // A failed close still gives the file back: the descriptor is gone either way.
    const bool ok = inner->close();
    state->opened(-1);
    return ok && !fail;
  }

  // Known since the open, so no operation of its own.
  bool identify(TextureCache::platform::FileIdentity& identity) override {
    return inner->identify(identity);
  }

 private:
  std::unique_ptr<Stream> inner;
  std::shared_ptr<FaultInjectingFileSystem::State> state;
  bool closed = false;
};

}  // namespace

FaultInjectingFileSystem::FaultInjectingFileSystem(FileSystem& wrapped)
    : state(std::make_shared<State>()), inner(wrapped) {}

FaultInjectingFileSystem::~FaultInjectingFileSystem() = default;

void FaultInjectingFileSystem::failAt(std::uint64_t k, bool fromThenOn, FileOpMask ops) {
  std::lock_guard<std::mutex> guard(state->lock);
  state->faultAt = k;
  state->fromThenOn = fromThenOn;
  state->faultOps = ops;
  state->seen = 0;
}

void FaultInjectingFileSystem::lift() {
  std::lock_guard<std::mutex> guard(state->lock);
  state->faultAt = 0;
  state->faultOps = 0;
}

void FaultInjectingFileSystem::reset() {
  std::lock_guard<std::mutex> guard(state->lock);
  state->faultAt = 0;
  state->faultOps = 0;
  state->seen = 0;
  state->counts = {};
  state->total = 0;
  state->failureCount = 0;
}

std::uint64_t FaultInjectingFileSystem::operations(FileOpMask ops) const {
  std::lock_guard<std::mutex> guard(state->lock);
  std::uint64_t sum = 0;
  for (unsigned kind = 0; kind < kFileOpKinds; ++kind) {
    if ((ops & maskOf(static_cast<FileOp>(kind))) != 0) sum += state->counts[kind];
  }
  return sum;
}

std::uint64_t FaultInjectingFileSystem::failures() const {
  std::lock_guard<std::mutex> guard(state->lock);
  return state->failureCount;
}

std::int64_t FaultInjectingFileSystem::openStreams() const {
  std::lock_guard<std::mutex> guard(state->lock);
  return state->openCount;
}

void FaultInjectingFileSystem::setOpenError(int error) {
  std::lock_guard<std::mutex> guard(state->lock);
  state->openError = error;
}

void FaultInjectingFileSystem::setShortWrites(bool enabled) {
  std::lock_guard<std::mutex> guard(state->lock);
  state->shortWrites = enabled;
}

void FaultInjectingFileSystem::setHook(Hook hook) {
  std::lock_guard<std::mutex> guard(state->lock);
  state->hook = std::move(hook);
}

std::unique_ptr<Stream> FaultInjectingFileSystem::open(const std::wstring& path, StreamMode mode,
                                                       int& error) {
  if (state->shouldFail(FileOp::Open)) {
    std::lock_guard<std::mutex> guard(state->lock);
    error = state->openError;
    return nullptr;
  }
  std::unique_ptr<Stream> stream = inner.open(path, mode, error);
  if (stream == nullptr) return nullptr;
  return std::make_unique<FaultStream>(std::move(stream), state);
}

bool FaultInjectingFileSystem::exists(const std::wstring& path) {
  return !state->shouldFail(FileOp::Exists) && inner.exists(path);
}

bool FaultInjectingFileSystem::identify(const std::wstring& path,
                                        TextureCache::platform::FileIdentity& identity,
                                        int& error) {
  if (state->shouldFail(FileOp::Identify)) {
    error = EIO;
    return false;
  }
  return inner.identify(path, identity, error);
}

bool FaultInjectingFileSystem::remove(const std::wstring& path) {
  return !state->shouldFail(FileOp::Remove) && inner.remove(path);
}

bool FaultInjectingFileSystem::rename(const std::wstring& from, const std::wstring& to) {
  return !state->shouldFail(FileOp::Rename) && inner.rename(from, to);
}

bool FaultInjectingFileSystem::syncDirectoryOf(const std::wstring& path) {
  return !state->shouldFail(FileOp::SyncDirectory) && inner.syncDirectoryOf(path);
}

}  // namespace zib_test
