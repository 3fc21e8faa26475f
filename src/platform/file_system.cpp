#include <atomic>

#include "platform/platform.h"

namespace TextureCache::platform {
namespace {
std::atomic<FileSystem*> replacement{nullptr};
}  // namespace

FileSystem& fileSystem() {
  FileSystem* current = replacement.load(std::memory_order_acquire);
  return current != nullptr ? *current : nativeFileSystem();
}

void setFileSystem(FileSystem* fileSystem) {
  replacement.store(fileSystem, std::memory_order_release);
}

}  // namespace TextureCache::platform
