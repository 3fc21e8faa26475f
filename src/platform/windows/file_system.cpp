// Windows files: C runtime streams opened with sharing flags, so a writer holds its file
// alone against every other opener, this process included. Reads bypass the stream and go to
// the OS handle at an explicit offset, which lets several threads read one stream at once.
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/platform.h"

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

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.device = info.dwVolumeSerialNumber;
  identity.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  identity.modified = (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                      info.ftLastWriteTime.dwLowDateTime;
  return identity;
}

// Disk files only: a console, a pipe or a device is refused.
bool identifyDiskFile(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  identity = identityOf(info);
  return true;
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

 private:
  std::FILE* file = nullptr;
  FileIdentity openedAs;
  const bool forWriting;
};

class WindowsFileSystem final : public FileSystem {
 public:
  std::unique_ptr<Stream> open(const std::wstring& path, StreamMode mode, int& error) override {
    const wchar_t* flags = L"rb";
    int sharing = _SH_DENYWR;
    if (mode != StreamMode::Read) {
      flags = mode == StreamMode::Create ? L"wb" : L"ab";
      sharing = _SH_DENYRW;
    }
    // Allocated before the open: running out of memory afterwards would leave a handle
    // behind that, with its sharing mode, locks everyone out of the file until exit.
    auto* stream = new (std::nothrow) WindowsStream(mode != StreamMode::Read);
    if (stream == nullptr) {
      error = ENOMEM;
      return nullptr;
    }
    std::unique_ptr<Stream> owner(stream);
    // The sharing check comes before "wb" truncates: a refused open leaves the file intact.
    errno = 0;
    std::FILE* file = _wfsopen(path.c_str(), flags, sharing);
    if (file == nullptr) {
      error = errno != 0 ? errno : EACCES;
      return nullptr;
    }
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

  bool remove(const std::wstring& path) override { return _wremove(path.c_str()) == 0; }

  bool rename(const std::wstring& from, const std::wstring& to) override {
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  // MOVEFILE_WRITE_THROUGH already makes the rename durable before it returns.
  bool syncDirectoryOf(const std::wstring&) override { return true; }
};

}  // namespace

FileSystem& nativeFileSystem() {
  static WindowsFileSystem instance;
  return instance;
}

}  // namespace TextureCache::platform
