// Windows files: C runtime streams opened with sharing flags, so a writer holds its file
// alone against every other opener, this process included. Reads bypass the stream and go to
// the OS handle at an explicit offset, which lets several threads read one stream at once.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "platform/windows/view_map.h"

namespace TextureCache::platform {
namespace {

// Writes without the stream's lock where the C runtime has a non-locking write. The msvcrt
// that mingw targets by default has none; there the locking write serves, which costs a
// little more and is otherwise the same, since the pool gives a stream one user at a time.
std::size_t writeUnlockedWhereAvailable(const void* bytes, std::size_t n, std::FILE* file) {
#if __MSVCRT_VERSION__ >= 0x800
  return _fwrite_nolock(bytes, 1, n, file);
#else
  return std::fwrite(bytes, 1, n, file);
#endif
}

std::uint64_t wide(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.device = info.dwVolumeSerialNumber;
  identity.file = wide(info.nFileIndexHigh, info.nFileIndexLow);
  identity.size = wide(info.nFileSizeHigh, info.nFileSizeLow);
  identity.modified = wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
  return identity;
}

// What the 32-bit index and the last-write time cannot tell: the change time, which every
// write moves whatever the last-write time is set to, and the 128-bit ID with its 64-bit
// volume serial, which file systems with wide IDs need. Each is kept where the OS gives it.
void addExtendedIdentity(HANDLE handle, FileIdentity& identity) {
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    identity.changed = static_cast<std::uint64_t>(basic.ChangeTime.QuadPart);
  }
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, id.FileId.Identifier, sizeof low);
    std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
    identity.device = id.VolumeSerialNumber;
    identity.file = low;
    identity.fileHigh = high;
  }
}

// Disk files only: a console, a pipe or a device is refused, and so is a link itself (a
// handle opened on the link rather than on what it points to).
bool identifyDiskFile(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return false;
  }
  identity = identityOf(info);
  addExtendedIdentity(handle, identity);
  return true;
}

int errorNumberOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ACCESS_DENIED:
      return EACCES;
    default:
      return EIO;
  }
}

// A writer's file, opened on the name itself: a link there is opened as the link, found
// out by identifyDiskFile and closed again untouched. No other opener shares it.
HANDLE openForWriting(const std::wstring& path, StreamMode mode) {
  const DWORD disposition = mode == StreamMode::Create   ? CREATE_NEW
                            : mode == StreamMode::Append ? OPEN_EXISTING
                                                         : OPEN_ALWAYS;
  return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Removes, through the handle, the file this open created: by name, it might already be
// another.
void discardCreated(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

class WindowsStream final : public Stream {
 public:
  explicit WindowsStream(bool writable) : forWriting(writable) {}
  ~WindowsStream() override { close(); }

  void adopt(std::FILE* opened, const FileIdentity& identity) {
    file = opened;
    openedAs = identity;
  }

  // A positioned ReadFile neither uses nor needs the stream's file pointer or buffer, so
  // concurrent calls do not disturb each other. Streams opened for writing cannot read.
  bool readAt(void* into, std::uint32_t n, std::uint64_t offset) override {
    if (file == nullptr) return false;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE) return false;
    auto* cursor = static_cast<std::uint8_t*>(into);
    std::uint32_t remaining = n;
    while (remaining > 0) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD got = 0;
      // Past the end, a positioned read fails with ERROR_HANDLE_EOF; at the end it reads 0.
      if (!ReadFile(handle, cursor, remaining, &got, &at) || got == 0) return false;
      cursor += got;
      offset += got;
      remaining -= got;
    }
    return true;
  }

  bool append(const void* bytes, std::uint32_t n) override {
    if (file == nullptr || !forWriting) return false;
    return writeUnlockedWhereAvailable(bytes, n, file) == n;
  }

  bool flush() override { return file != nullptr && std::fflush(file) == 0; }

  bool syncToDisk() override { return flush() && _commit(_fileno(file)) == 0; }

  // The runtime keeps appended bytes in its buffer; pushing them out first makes the OS
  // length count them.
  bool length(std::uint64_t& result) override {
    if (file == nullptr || (forWriting && std::fflush(file) != 0)) return false;
    const __int64 bytes = _filelengthi64(_fileno(file));
    if (bytes < 0) return false;
    result = static_cast<std::uint64_t>(bytes);
    return true;
  }

  bool close() override {
    if (file == nullptr) return true;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    return closed;
  }

  bool identify(FileIdentity& identity) override {
    identity = openedAs;
    return file != nullptr;
  }

  // The length the open found; deny-write sharing keeps it while the stream is open.
  std::unique_ptr<MappedView> mapForReading() override {
    if (file == nullptr || forWriting) return nullptr;
    return mapHandle(reinterpret_cast<void*>(_get_osfhandle(_fileno(file))), openedAs.size);
  }

 private:
  std::FILE* file = nullptr;
  FileIdentity openedAs;
  const bool forWriting;
};

class WindowsFileSystem final : public FileSystem {
 private:
  static std::FILE* openForReading(const std::wstring& path, int& error) {
    errno = 0;
    std::FILE* file = _wfsopen(path.c_str(), L"rb", _SH_DENYWR);
    if (file == nullptr) error = errno != 0 ? errno : EACCES;
    return file;
  }

  // The sharing check comes with the open itself, and nothing is ever truncated: a refused
  // open leaves the file as it was.
  static std::FILE* openWriter(const std::wstring& path, StreamMode mode, int& error) {
    const HANDLE handle = openForWriting(path, mode);
    if (handle == INVALID_HANDLE_VALUE) {
      error = errorNumberOf(GetLastError());
      return nullptr;
    }
    FileIdentity identity;
    if (!identifyDiskFile(handle, identity)) {
      if (mode == StreamMode::Create) discardCreated(handle);
      CloseHandle(handle);
      error = ENXIO;
      return nullptr;
    }
    const bool append = mode != StreamMode::Create;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), append ? _O_APPEND : 0);
    if (fd < 0) {
      if (mode == StreamMode::Create) discardCreated(handle);
      CloseHandle(handle);
      error = EMFILE;
      return nullptr;
    }
    std::FILE* file = _wfdopen(fd, append ? L"ab" : L"wb");
    if (file == nullptr) {
      if (mode == StreamMode::Create) discardCreated(handle);
      _close(fd);
      error = EMFILE;
    }
    return file;
  }

 public:
  std::unique_ptr<Stream> open(const std::wstring& path, StreamMode mode, int& error) override {
    // Allocated before the open: running out of memory afterwards would leave a handle
    // behind that, with its sharing mode, locks everyone out of the file until exit.
    auto* stream = new (std::nothrow) WindowsStream(mode != StreamMode::Read);
    if (stream == nullptr) {
      error = ENOMEM;
      return nullptr;
    }
    std::unique_ptr<Stream> owner(stream);
    std::FILE* file =
        mode == StreamMode::Read ? openForReading(path, error) : openWriter(path, mode, error);
    if (file == nullptr) return nullptr;
    FileIdentity identity;
    if (!identifyDiskFile(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), identity)) {
      std::fclose(file);
      error = ENXIO;
      return nullptr;
    }
    stream->adopt(file, identity);
    return owner;
  }

  bool exists(const std::wstring& path) override {
    struct _stat64 status {};
    return _wstat64(path.c_str(), &status) == 0;
  }

  // Attributes only: such an open meets no sharing mode and reads nothing.
  // A folder does not open this way (access denied), which tells it from a missing file.
  bool identify(const std::wstring& path, FileIdentity& identity, int& error) override {
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
      return false;
    }
    const bool known = identifyDiskFile(handle, identity);
    if (!known) error = ENXIO;
    CloseHandle(handle);
    return known;
  }

  EntryKind entryKind(const std::wstring& path) override {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return errorNumberOf(GetLastError()) == ENOENT ? EntryKind::Missing : EntryKind::Unknown;
    }
    constexpr DWORD kNotRegular =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    return (attributes & kNotRegular) != 0 ? EntryKind::Other : EntryKind::Regular;
  }

  // DeleteFileW removes a link itself, never what it points to, so a link planted between
  // the check and the removal is the worst that can go.
  bool remove(const std::wstring& path) override {
    return entryKind(path) == EntryKind::Regular && DeleteFileW(path.c_str()) != 0;
  }

  bool rename(const std::wstring& from, const std::wstring& to) override {
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  // MOVEFILE_WRITE_THROUGH already makes the rename durable before it returns.
  bool syncDirectoryOf(const std::wstring&) override { return true; }

  bool listBeside(const std::wstring& prefix, std::vector<std::wstring>& paths) override {
    paths.clear();
    const std::size_t separator = prefix.find_last_of(L"/\\");
    const std::wstring folderPart =
        separator == std::wstring::npos ? L"" : prefix.substr(0, separator + 1);
    const std::wstring leaf = prefix.substr(folderPart.size());
    WIN32_FIND_DATAW found{};
    const HANDLE first = FindFirstFileW((prefix + L"*").c_str(), &found);
    if (first == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    // Closed however the listing ends, running out of memory included.
    const std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> search(first, FindClose);
    do {
      // The pattern also matches short names and ignores case; only the name itself counts.
      const std::wstring name = found.cFileName;
      if (name.compare(0, leaf.size(), leaf) == 0) paths.push_back(folderPart + name);
    } while (FindNextFileW(search.get(), &found));
    return GetLastError() == ERROR_NO_MORE_FILES;
  }
};

}  // namespace

FileSystem& nativeFileSystem() {
  static WindowsFileSystem instance;
  return instance;
}

}  // namespace TextureCache::platform
