#ifndef ZIB_TESTS_STORAGE_SCRIPTED_FILE_SYSTEM_H
#define ZIB_TESTS_STORAGE_SCRIPTED_FILE_SYSTEM_H

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "support/forwarding_file_system.h"

namespace zib_test {

// Real files with a few levers: it counts the streams it opens and closes, can run a hook
// inside every open (to make one slow) and every readAt (to hold streams in use), and can
// make appends fail or leave the file untouched while counting them in its length. Installed for
// the lifetime of the object; create it before, and destroy it after, every PooledFile that should
// use it.
class ScriptedFileSystem : public ForwardingFileSystem {
 public:
  ScriptedFileSystem() { TextureCache::platform::setFileSystem(this); }
  ~ScriptedFileSystem() override { TextureCache::platform::setFileSystem(nullptr); }
  ScriptedFileSystem(const ScriptedFileSystem&) = delete;
  ScriptedFileSystem& operator=(const ScriptedFileSystem&) = delete;

  std::unique_ptr<TextureCache::platform::Stream> open(const std::wstring& path,
                                                       TextureCache::platform::StreamMode mode,
                                                       int& error) override {
    if (duringOpen) duringOpen(path);
    auto inner = ForwardingFileSystem::open(path, mode, error);
    if (inner == nullptr) return nullptr;
    ++opens;
    return std::make_unique<ScriptedStream>(*this, std::move(inner));
  }

  // Set before the threads that open or read start.
  std::function<void(const std::wstring& path)> duringOpen;
  std::function<void()> duringRead;
  std::atomic<bool> failAppends{false};
  // Appends succeed and count towards the length without reaching the file.
  std::atomic<bool> hollowAppends{false};

  std::atomic<int> opens{0};
  std::atomic<int> closes{0};
  int liveStreams() const { return opens.load() - closes.load(); }

 private:
  class ScriptedStream : public ForwardingStream {
   public:
    ScriptedStream(ScriptedFileSystem& owner,
                   std::unique_ptr<TextureCache::platform::Stream> stream)
        : ForwardingStream(std::move(stream)), files(owner) {}
    ~ScriptedStream() override { ++files.closes; }

    bool readAt(void* into, std::uint32_t n, std::uint64_t offset) override {
      if (files.duringRead) files.duringRead();
      return ForwardingStream::readAt(into, n, offset);
    }
    bool append(const void* bytes, std::uint32_t n) override {
      if (files.failAppends) return false;
      if (files.hollowAppends) {
        hollowBytes += n;
        return true;
      }
      return ForwardingStream::append(bytes, n);
    }
    bool length(std::uint64_t& result) override {
      if (!ForwardingStream::length(result)) return false;
      result += hollowBytes;
      return true;
    }

   private:
    ScriptedFileSystem& files;
    std::uint64_t hollowBytes = 0;
  };
};

}  // namespace zib_test

#endif  // ZIB_TESTS_STORAGE_SCRIPTED_FILE_SYSTEM_H
