#include "writer/publish.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <random>
#include <string_view>

#include "format/cache_index.h"
#include "platform/platform.h"

namespace TextureCache {
namespace {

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

bool isHexToken(std::wstring_view text) {
  if (text.size() != 16) return false;
  for (const wchar_t c : text) {
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  return true;
}

// What follows the base in the name of one of its temporaries: ".hdr.zib" or ".N.data.zib",
// a dot, the 16 hexadecimal digits of the token and ".partial".
bool isTemporaryTail(std::wstring_view tail) {
  constexpr std::wstring_view kPartial = L".partial";
  constexpr std::size_t kTokenPart = 1 + 16 + kPartial.size();
  if (tail.size() < kTokenPart || tail.substr(tail.size() - kPartial.size()) != kPartial) {
    return false;
  }
  const std::wstring_view token = tail.substr(tail.size() - kTokenPart + 1, 16);
  const std::wstring_view target = tail.substr(0, tail.size() - kTokenPart);
  if (tail[tail.size() - kTokenPart] != L'.' || !isHexToken(token)) return false;
  if (target == L".hdr.zib") return true;
  constexpr std::wstring_view kData = L".data.zib";
  if (target.size() <= 1 + kData.size() || target.front() != L'.' ||
      target.substr(target.size() - kData.size()) != kData) {
    return false;
  }
  const std::wstring_view number = target.substr(1, target.size() - 1 - kData.size());
  for (const wchar_t c : number) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

}  // namespace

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

void removeLeftovers(const std::wstring& basePath) {
  platform::FileSystem& files = platform::fileSystem();
  std::vector<std::wstring> found;
  if (!files.listBeside(basePath, found)) return;
  bool removed = false;
  for (const std::wstring& path : found) {
    if (path.size() <= basePath.size() || path.compare(0, basePath.size(), basePath) != 0) continue;
    // remove() takes regular files only: a link of that name stays, and so does its target.
    if (isTemporaryTail(std::wstring_view(path).substr(basePath.size())) && files.remove(path)) {
      removed = true;
    }
  }
  if (removed) syncFolderOf(basePath);
}

OldCache::OldCache(const CacheIndex& cacheIndex, std::uint32_t dataFileCount, bool andLarger)
    : index(cacheIndex), count(dataFileCount), larger(andLarger) {}

OldCache::~OldCache() {
  try {
    moveBack();
  } catch (const std::bad_alloc&) {
    // What could not be moved back stays aside: a leftover the next writer removes.
  }
}

WriteFailure OldCache::moveAside() {
  platform::FileSystem& files = platform::fileSystem();
  // Only regular files are the cache's: whatever else has one of its names was put there by
  // someone else, and nothing of it is followed, moved or removed.
  const auto refuse = [&](WriteFailure why, const std::wstring& path) {
    moveBack();
    refused = path;
    return why;
  };
  switch (files.entryKind(index.headerPath)) {
    case platform::EntryKind::Missing:
      break;
    case platform::EntryKind::Regular:
      if (!moveOne(index.headerPath)) return refuse(WriteFailure::InUse, index.headerPath);
      // Durably gone before any data file moves, or a power loss could bring the old header
      // back over new data.
      syncFolderOf(index.headerPath);
      break;
    case platform::EntryKind::Other:
      return refuse(WriteFailure::ForeignFile, index.headerPath);
    case platform::EntryKind::Unknown:
      return refuse(WriteFailure::HeaderStays, index.headerPath);
  }
  for (std::uint32_t n = 0; n < count || larger; ++n) {
    const std::wstring path = index.dataFilePath(n);
    const platform::EntryKind kind = files.entryKind(path);
    if (kind == platform::EntryKind::Regular) {
      if (!moveOne(path)) return refuse(WriteFailure::InUse, path);
      continue;
    }
    // Past the new cache's files, the old ones end at the first gap, or at what is not ours.
    if (n >= count) break;
    if (kind == platform::EntryKind::Other) return refuse(WriteFailure::ForeignFile, path);
    if (kind == platform::EntryKind::Unknown) return refuse(WriteFailure::InUse, path);
  }
  return WriteFailure::None;
}

bool OldCache::moveOne(const std::wstring& path) {
  Moved entry{path, temporaryPathFor(path)};
  moved.push_back(entry);
  if (platform::fileSystem().rename(entry.from, entry.aside)) return true;
  moved.pop_back();
  return false;
}

void OldCache::moveBack() {
  if (moved.empty()) return;
  platform::FileSystem& files = platform::fileSystem();
  // Data files first, the header last: a header back in place finds its data files there.
  for (auto entry = moved.rbegin(); entry != moved.rend(); ++entry) {
    files.rename(entry->aside, entry->from);
  }
  moved.clear();
  syncFolderOf(index.headerPath);
}

void OldCache::removeMoved() {
  // Taken out first: once the new files are in place, nothing may bring an old one back,
  // not even running out of memory half-way.
  std::vector<Moved> old;
  old.swap(moved);
  platform::FileSystem& files = platform::fileSystem();
  // One that cannot go now is a leftover the next writer removes.
  for (const Moved& entry : old) files.remove(entry.aside);
}

}  // namespace TextureCache
