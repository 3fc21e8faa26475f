// POSIX files: a descriptor per stream, flock for the sharing rules of the Windows runtime,
// pread straight into the caller's memory and a small write buffer for appends.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/platform.h"
#include "platform/posix/path_encoding.h"
#include "platform/posix/view_map.h"

namespace TextureCache::platform {
namespace {

constexpr std::size_t kWriteBufferSize = 64 * 1024;

std::uint64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::uint64_t>(time.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(time.tv_nsec);
}

FileIdentity identityOf(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino),
                      static_cast<std::uint64_t>(status.st_size), nanoseconds(status.st_mtim),
                      nanoseconds(status.st_ctim)};
}

// 0 for a regular file; otherwise the error number its open or status query reports.
int notRegularError(const struct stat& status) {
  if (S_ISREG(status.st_mode)) return 0;
  return S_ISDIR(status.st_mode) ? EISDIR : ENXIO;
}

int openFlags(StreamMode mode) {
  switch (mode) {
    case StreamMode::Read:
      return O_RDONLY;
    case StreamMode::Create:
      return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    case StreamMode::Append:
      return O_WRONLY | O_APPEND | O_NOFOLLOW;
    case StreamMode::OpenOrCreate:
      break;
  }
  return O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW;
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t written = ::write(fd, bytes, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

class PosixStream final : public Stream {
 public:
  // Takes the descriptor and a write buffer of kWriteBufferSize bytes (null for readers).
  PosixStream(int descriptor, std::unique_ptr<std::uint8_t[]> writeBuffer)
      : fd(descriptor), buffer(std::move(writeBuffer)) {}
  ~PosixStream() override { close(); }

  void adopt(int descriptor, const FileIdentity& opened) {
    fd = descriptor;
    openedAs = opened;
  }

  bool readAt(void* into, std::uint32_t n, std::uint64_t offset) override {
    auto* cursor = static_cast<std::uint8_t*>(into);
    std::size_t remaining = n;
    auto at = static_cast<off_t>(offset);
    while (remaining > 0) {
      const ssize_t got = ::pread(fd, cursor, remaining, at);
      if (got < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (got == 0) return false;  // the file ends first
      cursor += got;
      at += got;
      remaining -= static_cast<std::size_t>(got);
    }
    return true;
  }

  // Never allocates: the buffer was set aside when the stream was opened.
  bool append(const void* bytes, std::uint32_t n) override {
    if (fd < 0 || buffer == nullptr) return false;
    const auto* source = static_cast<const std::uint8_t*>(bytes);
    if (pending + n > kWriteBufferSize) {
      if (!flush()) return false;
      if (n >= kWriteBufferSize) return writeAll(fd, source, n);
    }
    std::memcpy(buffer.get() + pending, source, n);
    pending += n;
    return true;
  }

  bool flush() override {
    if (fd < 0) return false;
    const bool ok = pending == 0 || writeAll(fd, buffer.get(), pending);
    pending = 0;
    return ok;
  }

  bool syncToDisk() override { return flush() && ::fsync(fd) == 0; }

  bool length(std::uint64_t& result) override {
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) return false;
    result = static_cast<std::uint64_t>(status.st_size) + pending;
    return true;
  }

  bool close() override {
    if (fd < 0) return true;
    const bool flushed = flush();
    // Closing the descriptor also drops the flock.
    const bool closed = ::close(fd) == 0;
    fd = -1;
    return flushed && closed;
  }

  bool identify(FileIdentity& identity) override {
    identity = openedAs;
    return fd >= 0;
  }

  // The length the open found under the shared lock, which no writer of the library changes.
  std::unique_ptr<MappedView> mapForReading() override {
    if (fd < 0 || buffer != nullptr) return nullptr;
    return mapDescriptor(fd, openedAs.size);
  }

 private:
  int fd;
  FileIdentity openedAs;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t pending = 0;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<Stream> open(const std::wstring& path, StreamMode mode, int& error) override {
    std::string name;
    if (!encodePath(path, name)) {
      error = EILSEQ;
      return nullptr;
    }
    const bool reading = mode == StreamMode::Read;
    // Everything that can run out of memory happens before the descriptor exists.
    std::unique_ptr<std::uint8_t[]> writeBuffer;
    if (!reading) {
      writeBuffer.reset(new (std::nothrow) std::uint8_t[kWriteBufferSize]);
      if (writeBuffer == nullptr) {
        error = ENOMEM;
        return nullptr;
      }
    }
    auto* stream = new (std::nothrow) PosixStream(-1, std::move(writeBuffer));
    if (stream == nullptr) {
      error = ENOMEM;
      return nullptr;
    }
    std::unique_ptr<Stream> owner(stream);
    // Non-blocking until the file is known to be a regular one: opening a FIFO would
    // otherwise wait for its other end, for ever. A writer never follows a link, and
    // creates only what nothing has the name of yet, so it cannot reach beyond the cache.
    const int fd = ::open(name.c_str(), O_CLOEXEC | O_NONBLOCK | openFlags(mode), 0644);
    if (fd < 0) {
      error = errno == ELOOP || errno == EMLINK ? ENXIO : errno;
      return nullptr;
    }
    auto fail = [&](int code) {
      error = code;
      ::close(fd);
      // What this open created goes again (unlink never follows a link).
      if (mode == StreamMode::Create) ::unlink(name.c_str());
      return nullptr;
    };
    if (::flock(fd, (reading ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
      return fail(errno == EWOULDBLOCK ? EACCES : errno);
    }
    // Taken under the lock, so no writer of the library changes the file after it is known.
    struct stat status {};
    if (::fstat(fd, &status) != 0) return fail(errno);
    if (const int notRegular = notRegularError(status)) return fail(notRegular);
    if (::fcntl(fd, F_SETFL, reading || mode == StreamMode::Create ? 0 : O_APPEND) != 0) {
      return fail(errno);
    }
    stream->adopt(fd, identityOf(status));
    return owner;
  }

  bool exists(const std::wstring& path) override {
    std::string name;
    struct stat status {};
    return encodePath(path, name) && ::stat(name.c_str(), &status) == 0;
  }

  bool identify(const std::wstring& path, FileIdentity& identity, int& error) override {
    std::string name;
    struct stat status {};
    if (!encodePath(path, name)) {
      error = EILSEQ;
      return false;
    }
    if (::stat(name.c_str(), &status) != 0) {
      error = errno;
      return false;
    }
    if (const int notRegular = notRegularError(status)) {
      error = notRegular;
      return false;
    }
    identity = identityOf(status);
    return true;
  }

  EntryKind entryKind(const std::wstring& path) override {
    std::string name;
    struct stat status {};
    if (!encodePath(path, name)) return EntryKind::Unknown;
    if (::lstat(name.c_str(), &status) != 0) {
      return errno == ENOENT ? EntryKind::Missing : EntryKind::Unknown;
    }
    return S_ISREG(status.st_mode) ? EntryKind::Regular : EntryKind::Other;
  }

  // The check and the unlink are two calls, but unlink never follows a link either: at worst
  // a link planted in between goes, never what it points to.
  bool remove(const std::wstring& path) override {
    std::string name;
    struct stat status {};
    return encodePath(path, name) && ::lstat(name.c_str(), &status) == 0 &&
           S_ISREG(status.st_mode) && ::unlink(name.c_str()) == 0;
  }

  bool rename(const std::wstring& from, const std::wstring& to) override {
    std::string source;
    std::string target;
    return encodePath(from, source) && encodePath(to, target) &&
           std::rename(source.c_str(), target.c_str()) == 0;
  }

  bool syncDirectoryOf(const std::wstring& path) override {
    std::string name;
    if (!encodePath(path, name)) return false;
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
  }

  bool listBeside(const std::wstring& prefix, std::vector<std::wstring>& paths) override {
    paths.clear();
    const std::size_t slash = prefix.rfind(L'/');
    const std::wstring folderPart = slash == std::wstring::npos ? L"" : prefix.substr(0, slash + 1);
    const std::wstring leaf = slash == std::wstring::npos ? prefix : prefix.substr(slash + 1);
    std::string folder;
    if (!encodePath(folderPart.empty() ? L"." : folderPart, folder)) return false;
    // Closed however the listing ends, running out of memory included.
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (listing == nullptr) return false;
    std::wstring wide;
    while (const struct dirent* entry = ::readdir(listing.get())) {
      // A name that is no UTF-8 is no name the library made.
      if (decodePath(entry->d_name, wide) && wide.compare(0, leaf.size(), leaf) == 0) {
        paths.push_back(folderPart + wide);
      }
    }
    return true;
  }
};

}  // namespace

FileSystem& nativeFileSystem() {
  static PosixFileSystem instance;
  return instance;
}

}  // namespace TextureCache::platform
