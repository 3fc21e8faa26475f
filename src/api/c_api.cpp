// The C entry points: each forwards to the C++ classes and turns their answers, and
// std::bad_alloc, into a status.
#include <zib_api/zib_api.h>
#include <zib_api/zib_api_c.h>

#include <new>
#include <string>

#include "base/utf8_path.h"
#include "storage/codec.h"

struct zib_reader {
  explicit zib_reader(const wchar_t* path) : reader(path) {}
  zib_api::Reader reader;
};

struct zib_writer {
  explicit zib_writer(const wchar_t* path) : writer(path, false) {}
  zib_api::Writer writer;
};

struct zib_level_cache_writer {
  // `encoding`: a bool (encode with Zip or not) or a zib_api::CodecId.
  template <typename Encoding>
  zib_level_cache_writer(const wchar_t* path, unsigned int dataFiles, Encoding encoding)
      : writer(path, dataFiles, encoding) {}
  zib_api::LevelCacheWriter writer;
  bool committed = false;
};

namespace {

int statusOf(bool ok) { return ok ? ZIB_OK : ZIB_FAILED; }

// ZIB_OK, or the reason the handle's class gives for the false it answered: the C numbers are
// the CacheStatus ones.
template <typename Handle>
int statusOf(bool ok, const Handle& handle) {
  return ok ? ZIB_OK : static_cast<int>(handle.failure());
}

// An open whose class refused from the start gives the reason and no handle: a host must not
// be able to mistake it for an empty cache, or a writer that could only refuse every call.
template <typename Handle>
int refuseOpened(Handle** handle, zib_api::CacheStatus status) {
  if (status == zib_api::CacheStatus::Ok) return ZIB_OK;
  delete *handle;
  *handle = nullptr;
  return static_cast<int>(status);
}

// Runs `call`, which answers a status; memory running out becomes ZIB_NO_MEMORY.
template <typename Call>
int guarded(Call&& call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return ZIB_NO_MEMORY;
  }
}

// Opens a handle of type Handle at the UTF-8 path, constructed from the wide path and `more`.
template <typename Handle, typename... More>
int openHandle(const char* basePath, Handle** handle, More... more) {
  if (handle == nullptr) return ZIB_INVALID_ARGUMENT;
  *handle = nullptr;
  if (basePath == nullptr) return ZIB_INVALID_ARGUMENT;
  return guarded([&]() -> int {
    std::wstring wide;
    if (!TextureCache::widenUtf8Path(basePath, wide)) return ZIB_INVALID_ARGUMENT;
    *handle = new Handle(wide.c_str(), more...);
    return ZIB_OK;
  });
}

}  // namespace

extern "C" {

const char* zib_version(void) { return ZIB_API_VERSION_STRING; }

const char* zib_status_text(int status) {
  return zib_api::statusText(static_cast<zib_api::CacheStatus>(status));
}

int zib_reader_open(const char* base_path, zib_reader** reader) {
  const int status = openHandle(base_path, reader);
  if (status != ZIB_OK) return status;
  return refuseOpened(reader, (*reader)->reader.openStatus());
}

void zib_reader_close(zib_reader* reader) { delete reader; }

unsigned int zib_reader_texture_count(const zib_reader* reader) {
  return reader == nullptr ? 0 : reader->reader.textureCount();
}

const char* zib_reader_texture_name(const zib_reader* reader, unsigned int index) {
  return reader == nullptr ? nullptr : reader->reader.textureName(index);
}

int zib_reader_texture_info(const zib_reader* reader, const char* name, zib_texture_info* info) {
  if (reader == nullptr || name == nullptr || info == nullptr) return ZIB_INVALID_ARGUMENT;
  zib_api::TextureInfo found{};
  if (!reader->reader.getTextureInfo(name, found)) return ZIB_FAILED;
  *info = zib_texture_info{found.format, found.width, found.height, found.levelCount, found.tag};
  return ZIB_OK;
}

unsigned int zib_reader_level_size(const zib_reader* reader, const char* name, unsigned int level) {
  if (reader == nullptr || name == nullptr) return 0;
  return reader->reader.levelSize(name, level);
}

int zib_reader_get_mip_level(zib_reader* reader, const char* name, unsigned int level, void* buffer,
                             unsigned int buffer_size) {
  if (reader == nullptr || name == nullptr || (buffer == nullptr && buffer_size != 0)) {
    return ZIB_INVALID_ARGUMENT;
  }
  return guarded([&]() -> int {
    return statusOf(
        reader->reader.getMipLevel(name, level, static_cast<char*>(buffer), buffer_size));
  });
}

int zib_reader_get_mip_map(zib_reader* reader, const char* name, unsigned int width,
                           unsigned int height, void* buffer, unsigned int buffer_size) {
  if (reader == nullptr || name == nullptr || (buffer == nullptr && buffer_size != 0)) {
    return ZIB_INVALID_ARGUMENT;
  }
  return guarded([&]() -> int {
    return statusOf(
        reader->reader.getMipMap(name, width, height, static_cast<char*>(buffer), buffer_size));
  });
}

int zib_writer_open(const char* base_path, zib_writer** writer) {
  return openHandle(base_path, writer);
}

int zib_writer_close(zib_writer* writer) {
  if (writer == nullptr) return ZIB_INVALID_ARGUMENT;
  // The commit answers for the close; the handle goes whatever it said.
  const int status =
      guarded([&]() -> int { return statusOf(writer->writer.commit(), writer->writer); });
  delete writer;  // committed or abandoned already: the destructor writes nothing more
  return status;
}

int zib_writer_add_package(zib_writer* writer, const char* name, const void* data,
                           unsigned int size) {
  if (writer == nullptr || name == nullptr || (data == nullptr && size != 0)) {
    return ZIB_INVALID_ARGUMENT;
  }
  return guarded([&]() -> int {
    return statusOf(writer->writer.addMorvaPackage(name, static_cast<const char*>(data), size),
                    writer->writer);
  });
}

int zib_writer_add_instance(zib_writer* writer, const char* instance_name, const char* package_name,
                            const char* instance_data) {
  if (writer == nullptr || instance_name == nullptr || package_name == nullptr ||
      instance_data == nullptr) {
    return ZIB_INVALID_ARGUMENT;
  }
  return guarded([&]() -> int {
    return statusOf(writer->writer.addMorvaInstance(instance_name, package_name, instance_data),
                    writer->writer);
  });
}

int zib_writer_add_image_input(zib_writer* writer, const char* name, const void* data,
                               unsigned int size) {
  if (writer == nullptr || name == nullptr || (data == nullptr && size != 0)) {
    return ZIB_INVALID_ARGUMENT;
  }
  return guarded([&]() -> int {
    return statusOf(writer->writer.addMorvaImageInput(name, zib_api::MipData(data, size)),
                    writer->writer);
  });
}

int zib_writer_add_texture(zib_writer* writer, const char* name, unsigned int tag,
                           unsigned int width, unsigned int height, unsigned int format,
                           const unsigned int* level_sizes, unsigned int level_count,
                           const char* instance_name, const char* package_name) {
  if (writer == nullptr || name == nullptr || instance_name == nullptr || package_name == nullptr ||
      (level_sizes == nullptr && level_count != 0)) {
    return ZIB_INVALID_ARGUMENT;
  }
  return guarded([&]() -> int {
    zib_api::MipDataArray mips;
    for (unsigned int k = 0; k < level_count; ++k) {
      if (!mips.push_back(zib_api::MipData(nullptr, level_sizes[k]))) return ZIB_INVALID_ARGUMENT;
    }
    return statusOf(writer->writer.addTexture(name, tag, width, height,
                                              static_cast<zib_api::TextureFormat>(format), mips,
                                              instance_name, package_name),
                    writer->writer);
  });
}

int zib_level_cache_writer_open(const char* base_path, unsigned int data_file_count, int encode,
                                zib_level_cache_writer** writer) {
  const int status = openHandle(base_path, writer, data_file_count, encode != 0);
  if (status != ZIB_OK) return status;
  return refuseOpened(writer, (*writer)->writer.failure());
}

int zib_level_cache_writer_open_codec(const char* base_path, unsigned int data_file_count,
                                      unsigned int codec_id, zib_level_cache_writer** writer) {
  if (writer != nullptr) *writer = nullptr;
  if (!TextureCache::canStoreWith(codec_id)) return ZIB_INVALID_ARGUMENT;
  const int status =
      openHandle(base_path, writer, data_file_count, static_cast<zib_api::CodecId>(codec_id));
  if (status != ZIB_OK) return status;
  return refuseOpened(writer, (*writer)->writer.failure());
}

int zib_level_cache_writer_add_texture(zib_level_cache_writer* writer, const char* name,
                                       unsigned int tag, unsigned int width, unsigned int height,
                                       unsigned int format, const void* const* levels,
                                       const unsigned int* level_sizes, unsigned int level_count) {
  if (writer == nullptr || name == nullptr ||
      (level_count != 0 && (levels == nullptr || level_sizes == nullptr))) {
    return ZIB_INVALID_ARGUMENT;
  }
  return guarded([&]() -> int {
    zib_api::MipDataArray mips;
    for (unsigned int k = 0; k < level_count; ++k) {
      if (levels[k] == nullptr && level_sizes[k] != 0) return ZIB_INVALID_ARGUMENT;
      if (!mips.push_back(zib_api::MipData(levels[k], level_sizes[k]))) {
        return ZIB_INVALID_ARGUMENT;
      }
    }
    return statusOf(writer->writer.addTexture(name, tag, width, height,
                                              static_cast<zib_api::TextureFormat>(format), mips),
                    writer->writer);
  });
}

int zib_level_cache_writer_commit(zib_level_cache_writer* writer) {
  if (writer == nullptr) return ZIB_INVALID_ARGUMENT;
  return guarded([&]() -> int {
    writer->committed = true;
    return statusOf(writer->writer.commit(), writer->writer);
  });
}

int zib_level_cache_writer_close(zib_level_cache_writer* writer) {
  if (writer == nullptr) return ZIB_INVALID_ARGUMENT;
  const int status = writer->committed ? ZIB_OK : zib_level_cache_writer_commit(writer);
  delete writer;
  return status;
}

}  // extern "C"
