#include "support/short_write_file_system.h"

#include <utility>

namespace zib_test {

namespace {
TextureCache::platform::FileSystem& native() { return TextureCache::platform::nativeFileSystem(); }
}  // namespace

class ShortWriteFileSystem::LimitedStream : public TextureCache::platform::Stream {
 public:
  LimitedStream(std::unique_ptr<Stream> innerStream, ShortWriteFileSystem& owner)
      : inner(std::move(innerStream)), fs(owner) {}

  bool readAt(void* into, std::uint32_t n, std::uint64_t offset) override {
    return inner->readAt(into, n, offset);
  }
  bool append(const void* bytes, std::uint32_t n) override {
    std::uint64_t left = fs.budget.load();
    do {
      if (n > left) {
        ++fs.refused;
        return false;
      }
    } while (!fs.budget.compare_exchange_weak(left, left - n));
    return inner->append(bytes, n);
  }
  bool flush() override { return inner->flush(); }
  bool syncToDisk() override { return !fs.syncFails && inner->syncToDisk(); }
  bool length(std::uint64_t& result) override { return inner->length(result); }
  bool close() override { return inner->close(); }

 private:
  std::unique_ptr<Stream> inner;
  ShortWriteFileSystem& fs;
};

std::unique_ptr<TextureCache::platform::Stream> ShortWriteFileSystem::open(
    const std::wstring& path, TextureCache::platform::StreamMode mode, int& error) {
  auto inner = native().open(path, mode, error);
  if (inner == nullptr) return nullptr;
  return std::make_unique<LimitedStream>(std::move(inner), *this);
}

bool ShortWriteFileSystem::exists(const std::wstring& path) { return native().exists(path); }

bool ShortWriteFileSystem::remove(const std::wstring& path) { return native().remove(path); }

bool ShortWriteFileSystem::rename(const std::wstring& from, const std::wstring& to) {
  return native().rename(from, to);
}

bool ShortWriteFileSystem::syncDirectoryOf(const std::wstring& path) {
  return native().syncDirectoryOf(path);
}

}  // namespace zib_test
