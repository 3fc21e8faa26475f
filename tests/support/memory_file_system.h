#ifndef ZIB_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H
#define ZIB_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zib_test {

// Files held as byte vectors, for fuzzing without touching the disk. Sharing follows the
// native layer: readers share a file, a writer holds it alone. Removing or replacing a file
// leaves open streams on the old bytes, as POSIX does. Folders are not modelled. Any thread
// may call it; one lock guards everything, streams included, and streams stay valid after
// the file system goes.
class MemoryFileSystem : public TextureCache::platform::FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  void setFile(const std::wstring& path, std::vector<std::uint8_t> bytes);
  std::optional<std::vector<std::uint8_t>> file(const std::wstring& path) const;
  // Every file, by path.
  std::map<std::wstring, std::vector<std::uint8_t>> files() const;
  void clear();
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
};

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H
