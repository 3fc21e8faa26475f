/*
 * Wraps each opened stream so that all of them draw on one byte budget held by the file system,
 * which must outlive its streams.
 */
#include "support/short_write_file_system.h"

#include <utility>

namespace zib_test {

class ShortWriteFileSystem::LimitedStream : public ForwardingStream {
 public:
  LimitedStream(std::unique_ptr<Stream> innerStream, ShortWriteFileSystem& owner)
      : ForwardingStream(std::move(innerStream)), fs(owner) {}

  bool append(const void* bytes, std::uint32_t n) override {
    std::uint64_t left = fs.budget.load();
    do {
      // An append passes whole or not at all. With 10 bytes left, 6 pass, 5 are then refused, and
      // 4 still fit. The exchange reloads left when another thread spent first.
      if (n > left) {
        ++fs.refused;
        return false;
      }
    } while (!fs.budget.compare_exchange_weak(left, left - n));
    return ForwardingStream::append(bytes, n);
  }
  bool syncToDisk() override { return !fs.syncFails && ForwardingStream::syncToDisk(); }

 private:
  ShortWriteFileSystem& fs;
};

std::unique_ptr<TextureCache::platform::Stream> ShortWriteFileSystem::open(
    const std::wstring& path, TextureCache::platform::StreamMode mode, int& error) {
  auto inner = ForwardingFileSystem::open(path, mode, error);
  if (inner == nullptr) return nullptr;
  return std::make_unique<LimitedStream>(std::move(inner), *this);
}

}  // namespace zib_test
