#include "writer/publish.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>

#include "platform/platform.h"

namespace TextureCache {
namespace {

// After a failed removal only "no such file" lets a writer go on: any other failure of the
// status query proves nothing (the header may well be there).
bool knownAbsent(platform::FileSystem& files, const std::wstring& path) {
  platform::FileIdentity identity;
  int error = 0;
  return !files.identify(path, identity, error) && error == ENOENT;
}

std::uint64_t processToken() {
  static const std::uint64_t token = [] {
    std::random_device device;
    const std::uint64_t high = device();
    const std::uint64_t clock =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return (high << 32) ^ device() ^ clock;
  }();
  return token;
}

}  // namespace

bool removeStaleHeader(const std::wstring& headerPath) {
  platform::FileSystem& files = platform::fileSystem();
  if (files.remove(headerPath)) {
    // The removal should reach the disk before any data file is rewritten, or a power loss
    // could bring the old header back over new data.
    syncFolderOf(headerPath);
    return true;
  }
  return knownAbsent(files, headerPath);
}

bool putInPlace(const std::wstring& temporary, const std::wstring& target) {
  platform::FileSystem& files = platform::fileSystem();
  if (files.rename(temporary, target)) return true;
  files.remove(temporary);
  return false;
}

void syncFolderOf(const std::wstring& path) { platform::fileSystem().syncDirectoryOf(path); }

std::wstring temporaryPathFor(const std::wstring& target) {
  static std::atomic<std::uint32_t> calls{0};
  const std::uint64_t token = processToken() + calls.fetch_add(1);
  std::wstring path = target + L".";
  for (int shift = 60; shift >= 0; shift -= 4) {
    path += L"0123456789abcdef"[(token >> shift) & 0xF];
  }
  return path + L".partial";
}

}  // namespace TextureCache
