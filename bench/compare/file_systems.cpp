// Systems that read the data files themselves: the library's Reader, and the bare positioned
// reads and bare memory maps it is measured against.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zib_api/zib_api.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "systems.h"

namespace zib_bench {
namespace {

// A read-only descriptor; readAt may be called from any number of threads at once.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& path)
      : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadOnlyFile() {
    if (fd >= 0) ::close(fd);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool readAt(void* into, std::size_t n, std::uint64_t offset) const {
    auto* cursor = static_cast<std::uint8_t*>(into);
    auto at = static_cast<off_t>(offset);
    while (n > 0) {
      const ssize_t got = ::pread(fd, cursor, n, at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      cursor += got;
      at += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd;
};

class DataFiles {
 public:
  explicit DataFiles(const GeneratedCache& generated) : cache(generated) {
    for (std::uint32_t n = 0; n < cache.shape().dataFileCount; ++n) {
      files.push_back(std::make_unique<ReadOnlyFile>(cache.dataFilePath(n)));
      locks.push_back(std::make_unique<std::mutex>());
    }
  }
  const GeneratedCache& cache;
  std::vector<std::unique_ptr<ReadOnlyFile>> files;
  std::vector<std::unique_ptr<std::mutex>> locks;
};

// The whole file mapped read-only, shared by every thread.
class MappedFile {
 public:
  explicit MappedFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0) return;
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
      length = static_cast<std::size_t>(status.st_size);
      void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
      if (mapped != MAP_FAILED) bytes = static_cast<const std::uint8_t*>(mapped);
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (bytes != nullptr) ::munmap(const_cast<std::uint8_t*>(bytes), length);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // The n bytes at offset, or null past the end.
  const std::uint8_t* at(std::uint64_t offset, std::size_t n) const {
    return bytes != nullptr && offset <= length && n <= length - offset ? bytes + offset : nullptr;
  }

 private:
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
};

class MapSystem final : public System {
 public:
  explicit MapSystem(const GeneratedCache& generated) : cache(generated) {
    for (std::uint32_t n = 0; n < cache.shape().dataFileCount; ++n) {
      files.push_back(std::make_unique<MappedFile>(cache.dataFilePath(n)));
    }
  }
  std::string name() const override { return cache.shape().encoded ? "mmap+libdeflate" : "mmap"; }
  std::unique_ptr<Fetcher> fetcher() override { return std::make_unique<MapFetcher>(*this); }

 private:
  class MapFetcher final : public Fetcher {
   public:
    explicit MapFetcher(const MapSystem& owner)
        : system(owner), decompressor(libdeflate_alloc_decompressor()) {}
    ~MapFetcher() override { libdeflate_free_decompressor(decompressor); }
    MapFetcher(const MapFetcher&) = delete;
    MapFetcher& operator=(const MapFetcher&) = delete;

    bool fetch(const Request& request, std::uint8_t* buffer) override {
      const LevelPlace& where = system.cache.place(request.texture, request.level);
      const std::uint8_t* bytes = system.files[where.dataFile]->at(where.offset, where.storedSize);
      if (bytes == nullptr) return false;
      if (!system.cache.shape().encoded) {
        std::memcpy(buffer, bytes, where.storedSize);
        return true;
      }
      return libdeflate_zlib_decompress(decompressor, bytes, where.storedSize, buffer,
                                        where.decodedSize, nullptr) == LIBDEFLATE_SUCCESS;
    }

   private:
    const MapSystem& system;
    libdeflate_decompressor* decompressor;
  };

  const GeneratedCache& cache;
  std::vector<std::unique_ptr<MappedFile>> files;
};

class ReaderSystem final : public System {
 public:
  explicit ReaderSystem(const GeneratedCache& generated)
      : cache(generated), reader(generated.basePath().wstring().c_str()) {}
  std::string name() const override { return "Reader"; }
  std::unique_ptr<Fetcher> fetcher() override { return std::make_unique<ReaderFetcher>(*this); }

 private:
  class ReaderFetcher final : public Fetcher {
   public:
    explicit ReaderFetcher(ReaderSystem& owner) : system(owner) {}
    bool fetch(const Request& request, std::uint8_t* buffer) override {
      const std::uint32_t side = system.cache.levelDimension(request.level);
      return system.reader.getMipMap(system.cache.textureName(request.texture).c_str(), side, side,
                                     reinterpret_cast<char*>(buffer),
                                     system.cache.levelSize(request.level));
    }

   private:
    ReaderSystem& system;
  };

  const GeneratedCache& cache;
  zib_api::Reader reader;
};

class PreadSystem final : public System {
 public:
  PreadSystem(const GeneratedCache& generated, bool mutexPerFile)
      : files(generated), locked(mutexPerFile) {}
  std::string name() const override { return locked ? "pread+mutex" : "pread"; }
  std::unique_ptr<Fetcher> fetcher() override {
    if (locked) return std::make_unique<LockedFetcher>(files);
    return std::make_unique<PlainFetcher>(files);
  }

 private:
  class PlainFetcher final : public Fetcher {
   public:
    explicit PlainFetcher(const DataFiles& dataFiles) : files(dataFiles) {}
    bool fetch(const Request& request, std::uint8_t* buffer) override {
      const LevelPlace& where = files.cache.place(request.texture, request.level);
      return files.files[where.dataFile]->readAt(buffer, where.storedSize, where.offset);
    }

   private:
    const DataFiles& files;
  };

  class LockedFetcher final : public Fetcher {
   public:
    explicit LockedFetcher(const DataFiles& dataFiles) : files(dataFiles) {}
    bool fetch(const Request& request, std::uint8_t* buffer) override {
      const LevelPlace& where = files.cache.place(request.texture, request.level);
      std::lock_guard<std::mutex> hold(*files.locks[where.dataFile]);
      return files.files[where.dataFile]->readAt(buffer, where.storedSize, where.offset);
    }

   private:
    const DataFiles& files;
  };

  DataFiles files;
  const bool locked;
};

class PreadInflateSystem final : public System {
 public:
  PreadInflateSystem(const GeneratedCache& generated, Inflater kind)
      : files(generated), inflater(kind) {}
  std::string name() const override {
    return inflater == Inflater::Zlib ? "pread+zlib" : "pread+libdeflate";
  }
  std::unique_ptr<Fetcher> fetcher() override {
    return std::make_unique<InflateFetcher>(files, inflater);
  }

 private:
  class InflateFetcher final : public Fetcher {
   public:
    InflateFetcher(const DataFiles& dataFiles, Inflater kind)
        : files(dataFiles), inflater(kind), decompressor(libdeflate_alloc_decompressor()) {
      std::uint32_t largest = 0;
      const GeneratedCache& cache = files.cache;
      for (std::uint32_t t = 0; t < cache.shape().textureCount; ++t) {
        for (std::uint32_t l = 0; l < cache.levelCount(); ++l) {
          largest = std::max(largest, cache.place(t, l).storedSize);
        }
      }
      stored.resize(largest);
    }
    ~InflateFetcher() override { libdeflate_free_decompressor(decompressor); }
    InflateFetcher(const InflateFetcher&) = delete;
    InflateFetcher& operator=(const InflateFetcher&) = delete;

    bool fetch(const Request& request, std::uint8_t* buffer) override {
      const LevelPlace& where = files.cache.place(request.texture, request.level);
      if (!files.files[where.dataFile]->readAt(stored.data(), where.storedSize, where.offset)) {
        return false;
      }
      if (inflater == Inflater::Libdeflate) {
        return libdeflate_zlib_decompress(decompressor, stored.data(), where.storedSize, buffer,
                                          where.decodedSize, nullptr) == LIBDEFLATE_SUCCESS;
      }
      uLongf length = where.decodedSize;
      return uncompress(buffer, &length, stored.data(), where.storedSize) == Z_OK &&
             length == where.decodedSize;
    }

   private:
    const DataFiles& files;
    const Inflater inflater;
    libdeflate_decompressor* decompressor;
    std::vector<std::uint8_t> stored;
  };

  DataFiles files;
  const Inflater inflater;
};

}  // namespace

std::unique_ptr<System> makeReaderSystem(const GeneratedCache& cache) {
  return std::make_unique<ReaderSystem>(cache);
}

std::unique_ptr<System> makeMapSystem(const GeneratedCache& cache) {
  return std::make_unique<MapSystem>(cache);
}

std::unique_ptr<System> makePreadSystem(const GeneratedCache& cache, bool mutexPerFile) {
  return std::make_unique<PreadSystem>(cache, mutexPerFile);
}

std::unique_ptr<System> makePreadInflateSystem(const GeneratedCache& cache, Inflater inflater) {
  return std::make_unique<PreadInflateSystem>(cache, inflater);
}

}  // namespace zib_bench
