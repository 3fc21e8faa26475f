// POSIX files: a descriptor per stream, flock for the sharing rules of the Windows runtime,
// pread straight into the caller's memory and a small write buffer for appends.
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
    // otherwise wait for its other end, for ever.
    int flags = O_CLOEXEC | O_NONBLOCK | (reading ? O_RDONLY : O_WRONLY | O_CREAT);
    if (mode == StreamMode::Append) flags |= O_APPEND;
    const int fd = ::open(name.c_str(), flags, 0644);
    if (fd < 0) {
      error = errno;
      return nullptr;
    }
    auto fail = [&](int code) {
      error = code;
      ::close(fd);
      return nullptr;
    };
    // Truncate only once the exclusive lock is ours: "wb" must never empty a file another
    // writer holds.
    if (::flock(fd, (reading ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
      return fail(errno == EWOULDBLOCK ? EACCES : errno);
    }
    // Taken under the lock, so no writer of the library changes the file after it is known.
    struct stat status {};
    if (::fstat(fd, &status) != 0) return fail(errno);
    if (const int notRegular = notRegularError(status)) return fail(notRegular);
    if (::fcntl(fd, F_SETFL, mode == StreamMode::Append ? O_APPEND : 0) != 0) return fail(errno);
    if (mode == StreamMode::Create && ::ftruncate(fd, 0) != 0) return fail(errno);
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

  bool remove(const std::wstring& path) override {
    std::string name;
    return encodePath(path, name) && ::unlink(name.c_str()) == 0;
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
};

}  // namespace

FileSystem& nativeFileSystem() {
  static PosixFileSystem instance;
  return instance;
}

}  // namespace TextureCache::platform
