#ifndef ZIB_TESTS_SUPPORT_FORWARDING_FILE_SYSTEM_H
#define ZIB_TESTS_SUPPORT_FORWARDING_FILE_SYSTEM_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace zib_test {

// A stream that hands every call to the stream it owns, so that a test layer overrides only
// the calls it changes. Destroying it destroys, and so closes, the wrapped stream. It adds
// no state of its own, so it allows the threads the wrapped stream allows.
class ForwardingStream : public TextureCache::platform::Stream {
 public:
  explicit ForwardingStream(std::unique_ptr<TextureCache::platform::Stream> wrapped)
      : wrappedStream(std::move(wrapped)) {}

  bool readAt(void* into, std::uint32_t n, std::uint64_t offset) override {
    return wrappedStream->readAt(into, n, offset);
  }
  bool append(const void* bytes, std::uint32_t n) override {
    return wrappedStream->append(bytes, n);
  }
  bool flush() override { return wrappedStream->flush(); }
  bool syncToDisk() override { return wrappedStream->syncToDisk(); }
  bool length(std::uint64_t& result) override { return wrappedStream->length(result); }
  bool close() override { return wrappedStream->close(); }
  bool identify(TextureCache::platform::FileIdentity& identity) override {
    return wrappedStream->identify(identity);
  }

 private:
  std::unique_ptr<TextureCache::platform::Stream> wrappedStream;
};

// A file system that hands every call to another one (the native one unless told otherwise),
// so that a test layer overrides only the calls it changes. Streams it opens are the wrapped
// file system's own; a layer that changes streams overrides open and wraps them. Any thread
// may call it that may call the wrapped file system, which must outlive it.
class ForwardingFileSystem : public TextureCache::platform::FileSystem {
 public:
  explicit ForwardingFileSystem(
      TextureCache::platform::FileSystem& wrapped = TextureCache::platform::nativeFileSystem())
      : wrappedFileSystem(wrapped) {}

  std::unique_ptr<TextureCache::platform::Stream> open(const std::wstring& path,
                                                       TextureCache::platform::StreamMode mode,
                                                       int& error) override {
    return wrappedFileSystem.open(path, mode, error);
  }
  bool exists(const std::wstring& path) override { return wrappedFileSystem.exists(path); }
  bool identify(const std::wstring& path, TextureCache::platform::FileIdentity& identity,
                int& error) override {
    return wrappedFileSystem.identify(path, identity, error);
  }
  bool remove(const std::wstring& path) override { return wrappedFileSystem.remove(path); }
  bool rename(const std::wstring& from, const std::wstring& to) override {
    return wrappedFileSystem.rename(from, to);
  }
  bool syncDirectoryOf(const std::wstring& path) override {
    return wrappedFileSystem.syncDirectoryOf(path);
  }

 private:
  TextureCache::platform::FileSystem& wrappedFileSystem;
};

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_FORWARDING_FILE_SYSTEM_H
