/*
 * Keeps a map from path to shared node behind the platform's file system interface, with no disk
 * access. Opening a path checks the node's reader and writer claims, records a new claim and hands
 * out a stream that shares both the node and the state; closing the stream gives the claim back. A
 * name and its bytes are separate, so removing, renaming or replacing a path changes the map while
 * streams keep working on their node. One non-recursive mutex in the shared state covers nodes,
 * counters and streams, so code that already holds it must not call a method that locks.
 */
#include "support/memory_file_system.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace zib_test {

using TextureCache::platform::FileIdentity;
using TextureCache::platform::Stream;
using TextureCache::platform::StreamMode;

namespace {

// One file's bytes and who holds it. A node outlives its name while a stream has it open.
// `serial` tells nodes apart as an inode number does; `writes` changes with every change
// of the bytes, as a modification time does.
struct Node {
  std::vector<std::uint8_t> bytes;
  int readers = 0;
  bool writer = false;
  std::uint64_t serial = 0;
  std::uint64_t writes = 0;

  // Size and write count both come from the current bytes, so an append changes the identity while
  // a rename keeps it.
  FileIdentity identity() const { return FileIdentity{0, serial, bytes.size(), writes, 0}; }
};

}  // namespace

struct MemoryFileSystem::State {
  mutable std::mutex lock;
  std::map<std::wstring, std::shared_ptr<Node>> nodes;
  std::int64_t openCount = 0;
  std::uint64_t serials = 0;

  // The caller holds the lock. Serials start at 1 and are not reused, even after clear(), so a
  // file recreated under an old name has a different identity.
  std::shared_ptr<Node> newNode() {
    auto node = std::make_shared<Node>();
    node->serial = ++serials;
    return node;
  }
};

namespace {

class MemoryStream final : public Stream {
 public:
  // Runs under the lock that open() holds, which makes it valid to read the node here. The claim
  // is already recorded by then; close() undoes it.
  MemoryStream(std::shared_ptr<MemoryFileSystem::State> shared, std::shared_ptr<Node> file,
               bool writing)
      : state(std::move(shared)),
        node(std::move(file)),
        forWriting(writing),
        openedAs(node->identity()) {}
  ~MemoryStream() override { close(); }

  bool readAt(void* into, std::uint32_t n, std::uint64_t offset) override {
    std::lock_guard<std::mutex> guard(state->lock);
    // The offset is tested first because the unsigned subtraction would wrap past the end. With 10
    // bytes, offset 8 and n 4, only 2 remain and the read fails whole; offset 10 with n 0
    // succeeds.
    if (node == nullptr || offset > node->bytes.size() || node->bytes.size() - offset < n) {
      return false;
    }
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (n > 0) std::memcpy(into, node->bytes.data() + offset, n);
    return true;
  }

  bool append(const void* bytes, std::uint32_t n) override {
    std::lock_guard<std::mutex> guard(state->lock);
    if (node == nullptr || !forWriting) return false;
    const auto* source = static_cast<const std::uint8_t*>(bytes);
    node->bytes.insert(node->bytes.end(), source, source + n);
    ++node->writes;
    return true;
  }

  bool flush() override { return isOpen(); }
  bool syncToDisk() override { return isOpen(); }

  bool length(std::uint64_t& result) override {
    std::lock_guard<std::mutex> guard(state->lock);
    if (node == nullptr) return false;
    result = node->bytes.size();
    return true;
  }

  // Reports the identity taken at opening, so the stream's own appends don't show in it; asking by
  // path gives the current one. The result is filled in even after close, when the call returns
  // false.
  bool identify(FileIdentity& identity) override {
    std::lock_guard<std::mutex> guard(state->lock);
    identity = openedAs;
    return node != nullptr;
  }

  bool close() override {
    std::lock_guard<std::mutex> guard(state->lock);
    // A second close, such as the destructor's after an explicit one, must not give the claim back
    // twice.
    if (node == nullptr) return true;
    if (forWriting) {
      node->writer = false;
    } else {
      --node->readers;
    }
    --state->openCount;
    // Frees the bytes if the path was removed or replaced meanwhile and no other stream holds the
    // node.
    node.reset();
    return true;
  }

 private:
  bool isOpen() {
    std::lock_guard<std::mutex> guard(state->lock);
    return node != nullptr;
  }

  std::shared_ptr<MemoryFileSystem::State> state;
  std::shared_ptr<Node> node;
  const bool forWriting;
  const FileIdentity openedAs;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem() : state(std::make_shared<State>()) {}
MemoryFileSystem::~MemoryFileSystem() = default;

// Installs a new node instead of changing the old one, so open streams keep their bytes and their
// claims don't carry over to the new file.
void MemoryFileSystem::setFile(const std::wstring& path, std::vector<std::uint8_t> bytes) {
  std::lock_guard<std::mutex> guard(state->lock);
  auto node = state->newNode();
  node->bytes = std::move(bytes);
  state->nodes[path] = std::move(node);
}

std::optional<std::vector<std::uint8_t>> MemoryFileSystem::file(const std::wstring& path) const {
  std::lock_guard<std::mutex> guard(state->lock);
  const auto found = state->nodes.find(path);
  if (found == state->nodes.end()) return std::nullopt;
  return found->second->bytes;
}

std::map<std::wstring, std::vector<std::uint8_t>> MemoryFileSystem::files() const {
  std::lock_guard<std::mutex> guard(state->lock);
  std::map<std::wstring, std::vector<std::uint8_t>> result;
  for (const auto& [path, node] : state->nodes) result.emplace(path, node->bytes);
  return result;
}

void MemoryFileSystem::clear() {
  std::lock_guard<std::mutex> guard(state->lock);
  state->nodes.clear();
}

// Includes streams whose path has since been removed, replaced or cleared.
std::int64_t MemoryFileSystem::openStreams() const {
  std::lock_guard<std::mutex> guard(state->lock);
  return state->openCount;
}

std::unique_ptr<Stream> MemoryFileSystem::open(const std::wstring& path, StreamMode mode,
                                               int& error) {
  std::lock_guard<std::mutex> guard(state->lock);
  auto found = state->nodes.find(path);
  if (mode == StreamMode::Read) {
    if (found == state->nodes.end()) {
      error = ENOENT;
      return nullptr;
    }
    if (found->second->writer) {
      error = EACCES;
      return nullptr;
    }
    ++found->second->readers;
    ++state->openCount;
    return std::make_unique<MemoryStream>(state, found->second, false);
  }
  // As the native layer: Create makes a new file only, Append never creates one.
  if (found != state->nodes.end() && mode == StreamMode::Create) {
    error = EEXIST;
    return nullptr;
  }
  if (found == state->nodes.end()) {
    if (mode == StreamMode::Append) {
      error = ENOENT;
      return nullptr;
    }
    // A new node has no claims, so it passes the sharing check below and the file exists, empty,
    // from this moment.
    found = state->nodes.emplace(path, state->newNode()).first;
  }
  Node& node = *found->second;
  // A writer needs the node to itself: one open reader is enough to refuse it.
  if (node.writer || node.readers > 0) {
    error = EACCES;
    return nullptr;
  }
  node.writer = true;
  ++state->openCount;
  return std::make_unique<MemoryStream>(state, found->second, true);
}

bool MemoryFileSystem::exists(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(state->lock);
  return state->nodes.count(path) != 0;
}

bool MemoryFileSystem::identify(const std::wstring& path, FileIdentity& identity, int& error) {
  std::lock_guard<std::mutex> guard(state->lock);
  const auto found = state->nodes.find(path);
  if (found == state->nodes.end()) {
    error = ENOENT;
    return false;
  }
  identity = found->second->identity();
  return true;
}

TextureCache::platform::EntryKind MemoryFileSystem::entryKind(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(state->lock);
  return state->nodes.count(path) != 0 ? TextureCache::platform::EntryKind::Regular
                                       : TextureCache::platform::EntryKind::Missing;
}

bool MemoryFileSystem::remove(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(state->lock);
  return state->nodes.erase(path) != 0;
}

bool MemoryFileSystem::rename(const std::wstring& from, const std::wstring& to) {
  std::lock_guard<std::mutex> guard(state->lock);
  const auto found = state->nodes.find(from);
  if (found == state->nodes.end()) return false;
  // Holds the node across the erase, which invalidates the iterator. An existing target is
  // replaced, and renaming a path to itself leaves it in place.
  std::shared_ptr<Node> node = found->second;
  state->nodes.erase(found);
  state->nodes[to] = std::move(node);
  return true;
}

bool MemoryFileSystem::syncDirectoryOf(const std::wstring&) { return true; }

bool MemoryFileSystem::listBeside(const std::wstring& prefix, std::vector<std::wstring>& paths) {
  std::lock_guard<std::mutex> guard(state->lock);
  paths.clear();
  // The map is sorted, so paths sharing a prefix are adjacent and the scan can stop at the first
  // mismatch. For prefix "a." among "a", "a.0", "a.1" and "b", it starts at "a.0" and ends at "b".
  for (auto node = state->nodes.lower_bound(prefix);
       node != state->nodes.end() && node->first.compare(0, prefix.size(), prefix) == 0; ++node) {
    paths.push_back(node->first);
  }
  return true;
}

}  // namespace zib_test
