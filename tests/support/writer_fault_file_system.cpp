/*
 * Wraps the file system and its streams so that a test can refuse chosen operations, limit the
 * bytes appended and read back what was attempted. Most operations first ask attempt() or
 * attemptAppend(), which consult the fail hook and write the log, and reach the wrapped file
 * system only if allowed. Streams report to the FaultFileSystem that opened them, so it must
 * outlive them. One mutex guards the log and the list of queried paths.
 */
#include "support/writer_fault_file_system.h"

#include <cerrno>
#include <new>

namespace zib_test {
namespace {

using TextureCache::platform::Stream;
using TextureCache::platform::StreamMode;

class FaultStream : public ForwardingStream {
 public:
  // Counted here and in the destructor, so opens and closes match once every stream is gone.
  FaultStream(std::unique_ptr<Stream> stream, FaultFileSystem& owner, std::string leaf)
      : ForwardingStream(std::move(stream)), files(owner), name(std::move(leaf)) {
    ++files.opens;
  }
  ~FaultStream() override { ++files.closes; }
  FaultStream(const FaultStream&) = delete;
  FaultStream& operator=(const FaultStream&) = delete;

  bool readAt(void* into, std::uint32_t n, std::uint64_t offset) override {
    return files.attempt("read", name) && ForwardingStream::readAt(into, n, offset);
  }
  bool append(const void* bytes, std::uint32_t n) override {
    // Runs before the hollow case, so hollow appends are logged and use up budget as well.
    if (!files.attemptAppend(name, n)) return false;
    if (files.hollowAppends) {
      // The bytes are dropped but remembered, so that length() can still report them.
      hollowBytes += n;
      return true;
    }
    return guarded([&] { return ForwardingStream::append(bytes, n); });
  }
  bool length(std::uint64_t& result) override {
    if (!ForwardingStream::length(result)) return false;
    // With 100 bytes really in the file and 20 appended hollowly, the caller sees 120.
    result += hollowBytes;
    return true;
  }
  // Neither logged nor open to refusal by the hook, unlike syncToDisk.
  bool flush() override {
    return guarded([&] { return ForwardingStream::flush(); });
  }
  bool syncToDisk() override {
    return files.attempt("sync", name) && guarded([&] { return ForwardingStream::syncToDisk(); });
  }

 private:
  // With the switch on, running out of memory inside the wrapped call becomes an ordinary false;
  // with it off, the bad_alloc reaches the caller.
  template <typename Operation>
  bool guarded(Operation operation) {
    if (!files.allocationFailureFailsTheWrite) return operation();
    try {
      return operation();
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  FaultFileSystem& files;
  const std::string name;
  std::uint64_t hollowBytes = 0;
};

// These names are what the hook receives and what the log shows, so tests depend on their
// spelling.
const char* modeName(StreamMode mode) {
  switch (mode) {
    case StreamMode::Read:
      return "openread";
    case StreamMode::Create:
      return "create";
    case StreamMode::Append:
      return "reopen";
  }
  return "open";
}

}  // namespace

// Accepts both separators, so "a/b\\c.bin" gives "c.bin"; a path without one is returned whole.
// Each character is cut to a single char, so only names in plain ASCII are certain to survive.
std::string leafName(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"/\\");
  const std::wstring leaf = slash == std::wstring::npos ? path : path.substr(slash + 1);
  std::string narrow;
  for (const wchar_t c : leaf) narrow += static_cast<char>(c);
  return narrow;
}

std::vector<std::string> FaultFileSystem::log() const {
  std::lock_guard<std::mutex> guard(lock);
  return lines;
}

void FaultFileSystem::record(const std::string& line) {
  std::lock_guard<std::mutex> guard(lock);
  lines.push_back(line);
}

bool FaultFileSystem::attempt(const char* operation, const std::string& leaf) {
  // An empty hook refuses nothing. The decision falls before the wrapped call, so a line without "
  // failed" means the operation was let through, not that it succeeded.
  return logged(operation, leaf, fail && fail(operation, leaf));
}

bool FaultFileSystem::attemptAppend(const std::string& leaf, std::uint32_t n) {
  // The hook comes first, so an append that it refuses costs no budget.
  return logged("append", leaf, (fail && fail("append", leaf)) || !spend(n));
}

bool FaultFileSystem::logged(const char* operation, const std::string& leaf, bool refusedNow) {
  // Gives lines such as "append data.bin failed". The parentheses make a std::string first, as two
  // char pointers cannot be added.
  if (logging) record(operation + (" " + leaf) + (refusedNow ? " failed" : ""));
  return !refusedNow;
}

bool FaultFileSystem::spend(std::uint32_t n) {
  // A refused append leaves the budget untouched, so a smaller one may still pass. When another
  // thread changes the budget, left is reloaded and checked again.
  std::uint64_t left = budget.load();
  do {
    if (n > left) {
      ++refused;
      return false;
    }
  } while (!budget.compare_exchange_weak(left, left - n));
  return true;
}

std::unique_ptr<Stream> FaultFileSystem::open(const std::wstring& path, StreamMode mode,
                                              int& error) {
  const std::string leaf = leafName(path);
  if (!attempt(modeName(mode), leaf)) {
    // A refusal has no system error of its own, so one is supplied; when the wrapped open fails,
    // its own error stays.
    error = EIO;
    return nullptr;
  }
  std::unique_ptr<Stream> opened = ForwardingFileSystem::open(path, mode, error);
  if (opened == nullptr) return nullptr;
  return std::make_unique<FaultStream>(std::move(opened), *this, leaf);
}

std::vector<std::wstring> FaultFileSystem::queried() const {
  std::lock_guard<std::mutex> guard(lock);
  return queries;
}

bool FaultFileSystem::exists(const std::wstring& path) {
  {
    std::lock_guard<std::mutex> guard(lock);
    queries.push_back(path);
  }
  return ForwardingFileSystem::exists(path);
}

bool FaultFileSystem::identify(const std::wstring& path,
                               TextureCache::platform::FileIdentity& identity, int& error) {
  {
    std::lock_guard<std::mutex> guard(lock);
    queries.push_back(path);
  }
  return ForwardingFileSystem::identify(path, identity, error);
}

bool FaultFileSystem::remove(const std::wstring& path) {
  return attempt("remove", leafName(path)) && ForwardingFileSystem::remove(path);
}

bool FaultFileSystem::rename(const std::wstring& from, const std::wstring& to) {
  // Both leaves go to the hook as one string, such as "a.tmp a.bin", so a hook that matches
  // renames must expect the pair.
  return attempt("rename", leafName(from) + " " + leafName(to)) &&
         ForwardingFileSystem::rename(from, to);
}

bool FaultFileSystem::syncDirectoryOf(const std::wstring& path) {
  return attempt("syncdir", leafName(path)) && ForwardingFileSystem::syncDirectoryOf(path);
}

}  // namespace zib_test
