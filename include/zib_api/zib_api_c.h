/* zib_api for C and for foreign-function interfaces (ctypes, cffi): the same engine as the
 * C++ classes of zib_api.h, behind opaque handles. Paths are UTF-8. Every function that can
 * fail returns a zib_status: ZIB_OK where the C++ member answers true, otherwise the reason
 * (the number of the zib_api::CacheStatus the C++ class gives; ZIB_FAILED when no more
 * precise one is known), and ZIB_NO_MEMORY where it would throw std::bad_alloc; nothing
 * throws. New reasons may be added; a host treats an unknown one as a failure. */
#ifndef ZIB_API_ZIB_API_C_H
#define ZIB_API_ZIB_API_C_H

#if defined(ZIB_API_STATIC)
#define ZIB_API_C
#elif defined(_WIN32)
#if defined(ZIB_API_BUILD)
#define ZIB_API_C __declspec(dllexport)
#else
#define ZIB_API_C __declspec(dllimport)
#endif
#else
#define ZIB_API_C __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum zib_status {
  ZIB_OK = 0,
  ZIB_FAILED = 1,               /* the operation failed; no more precise reason is known */
  ZIB_NO_MEMORY = 2,            /* memory ran out; nothing changed that the status does not say */
  ZIB_INVALID_ARGUMENT = 3,     /* a null handle, name, output pointer or buffer with a size,
                                   or a path not UTF-8 */
  ZIB_NO_HEADER = 4,            /* no header file at the base: there is no cache */
  ZIB_NOT_A_CACHE = 5,          /* the header is no cache header, or damaged or cut short */
  ZIB_NO_PERMISSION = 6,        /* the system denied access to a file of the cache */
  ZIB_IO_ERROR = 7,             /* a file of the cache could not be read or written */
  ZIB_LOCKED = 8,               /* another writer holds the base */
  ZIB_CANNOT_CREATE = 9,        /* a file of the cache cannot be created */
  ZIB_NO_SPACE = 10,            /* the disk (or the quota) is full */
  ZIB_DUPLICATE_NAME = 11,      /* that name was added already */
  ZIB_TOO_LARGE = 12,           /* the texture would pass 4 GiB - 1 of its data file */
  ZIB_CANNOT_REPLACE = 13,      /* the old cache cannot be replaced; it is left as it was */
  ZIB_CACHE_REMOVED = 14,       /* the old cache was removed, the new one not put in place */
  ZIB_IN_USE = 15,              /* the old cache's files are held open; nothing was changed */
  ZIB_FOREIGN_FILE = 16,        /* a link or no regular file at a cache file's name; untouched */
  ZIB_FINISHED = 17,            /* the writer has committed or given up already */
  ZIB_REBUILT = 18,             /* the cache was rebuilt while being opened; open it again */
  ZIB_DATA_FILE_COUNT = 19,     /* a data-file count of 0 or over 1024 */
  ZIB_EMPTY_DATA = 20,          /* nothing to store: the bytes or the text are empty */
  ZIB_DIMENSION_TOO_LARGE = 21, /* invalid texture: a width or height over 65535 */
  ZIB_FORMAT_OUT_OF_RANGE = 22, /* invalid texture: a format over 255 */
  ZIB_NO_LEVELS = 23,           /* invalid texture: no levels */
  ZIB_ZERO_DIMENSION = 24,      /* invalid texture: a width or height of 0 */
  ZIB_TOO_MANY_LEVELS = 25,     /* invalid texture: more levels than its full mip chain */
  ZIB_WRONG_LEVEL_SIZE = 26     /* invalid texture: a level not its format's size there */
} zib_status;

/* How a cache stores a texture's levels, as zib_api::CodecId: the codec id it records for
 * each level. A cache keeps these values, so each one keeps its meaning. */
typedef enum zib_codec {
  ZIB_CODEC_STORED_AS_IS = 0, /* the level's bytes as they are */
  ZIB_CODEC_ZIP = 1           /* a zlib stream */
} zib_codec;

typedef struct zib_reader zib_reader;
typedef struct zib_writer zib_writer;
typedef struct zib_level_cache_writer zib_level_cache_writer;

/* What a cache says of one texture; format is a zib_api::TextureFormat value. */
typedef struct zib_texture_info {
  unsigned int format;
  unsigned int width;
  unsigned int height;
  unsigned int level_count;
  unsigned int tag;
} zib_texture_info;

/* The library's version, such as "0.1.0". */
ZIB_API_C const char* zib_version(void);
/* One line of English for a status, as zib_api::statusText; "unknown status" for a value
 * this library does not know. Never null. */
ZIB_API_C const char* zib_status_text(int status);

/* Reader: ZIB_OK with a reader once the cache's header is read (a cache of no textures
 * included). Otherwise *reader is null, there is nothing to close, and the status says why,
 * as zib_api::Reader::openStatus: ZIB_NO_HEADER (no cache at the base), ZIB_NOT_A_CACHE,
 * ZIB_NO_PERMISSION, ZIB_IO_ERROR, ZIB_REBUILT (replaced during the open: open it again),
 * ZIB_NO_MEMORY. Any number of threads may use one reader at once, between open and close. */
ZIB_API_C int zib_reader_open(const char* base_path, zib_reader** reader);
ZIB_API_C void zib_reader_close(zib_reader* reader);
/* Textures in the open cache; 0 for none or a null reader. */
ZIB_API_C unsigned int zib_reader_texture_count(const zib_reader* reader);
/* Name of texture `index` in byte order, valid until the reader is closed; null past the end. */
ZIB_API_C const char* zib_reader_texture_name(const zib_reader* reader, unsigned int index);
ZIB_API_C int zib_reader_texture_info(const zib_reader* reader, const char* name,
                                      zib_texture_info* info);
/* Decoded bytes of a level; 0 when there is no such level. */
ZIB_API_C unsigned int zib_reader_level_size(const zib_reader* reader, const char* name,
                                             unsigned int level);
/* Level `level` into buffer, which must be exactly its size (a null buffer with a size is
 * ZIB_INVALID_ARGUMENT); ZIB_FAILED for every other failure. */
ZIB_API_C int zib_reader_get_mip_level(zib_reader* reader, const char* name, unsigned int level,
                                       void* buffer, unsigned int buffer_size);
/* The level whose larger dimension is max(width, height), as Reader::getMipMap. */
ZIB_API_C int zib_reader_get_mip_map(zib_reader* reader, const char* name, unsigned int width,
                                     unsigned int height, void* buffer, unsigned int buffer_size);

/* Writer: a cache of packages, instances, image inputs and level sizes. A refused add answers
 * its reason (ZIB_DUPLICATE_NAME, ZIB_EMPTY_DATA, ...). zib_writer_close commits and answers
 * for the commit, as zib_api::Writer::commit: ZIB_OK only when the cache is published,
 * otherwise why not (ZIB_LOCKED: another writer holds the base and nothing was written;
 * ZIB_IN_USE, ZIB_FOREIGN_FILE, ZIB_NO_SPACE, ...; ZIB_NO_MEMORY: abandoned, no header). The
 * handle is gone either way. One thread at a time. */
ZIB_API_C int zib_writer_open(const char* base_path, zib_writer** writer);
ZIB_API_C int zib_writer_close(zib_writer* writer);
ZIB_API_C int zib_writer_add_package(zib_writer* writer, const char* name, const void* data,
                                     unsigned int size);
ZIB_API_C int zib_writer_add_instance(zib_writer* writer, const char* instance_name,
                                      const char* package_name, const char* instance_data);
ZIB_API_C int zib_writer_add_image_input(zib_writer* writer, const char* name, const void* data,
                                         unsigned int size);
/* level_sizes: the byte size of each of level_count levels (at most 64), level 0 first. */
ZIB_API_C int zib_writer_add_texture(zib_writer* writer, const char* name, unsigned int tag,
                                     unsigned int width, unsigned int height, unsigned int format,
                                     const unsigned int* level_sizes, unsigned int level_count,
                                     const char* instance_name, const char* package_name);

/* Level cache writer: a cache whose levels a reader serves, as zib_api::LevelCacheWriter.
 * encode: nonzero stores each level as a zlib stream. An open the writer refuses from the
 * start answers why with no handle (ZIB_LOCKED, ZIB_CANNOT_CREATE, ZIB_FOREIGN_FILE,
 * ZIB_DATA_FILE_COUNT for 0 or over 1024 data files). A refused texture answers which rule
 * (ZIB_DUPLICATE_NAME, ZIB_TOO_LARGE, ZIB_WRONG_LEVEL_SIZE, ...; see
 * zib_api::LevelCacheWriter::addTexture). zib_level_cache_writer_close commits when
 * zib_level_cache_writer_commit was not called. One thread at a time. */
ZIB_API_C int zib_level_cache_writer_open(const char* base_path, unsigned int data_file_count,
                                          int encode, zib_level_cache_writer** writer);
/* As zib_level_cache_writer_open, each level stored through the codec that codec_id (a
 * zib_codec) names; ZIB_INVALID_ARGUMENT for an id that names none. */
ZIB_API_C int zib_level_cache_writer_open_codec(const char* base_path, unsigned int data_file_count,
                                                unsigned int codec_id,
                                                zib_level_cache_writer** writer);
/* levels[k] points at level_sizes[k] bytes of level k, level 0 first (at most 64 levels). */
ZIB_API_C int zib_level_cache_writer_add_texture(zib_level_cache_writer* writer, const char* name,
                                                 unsigned int tag, unsigned int width,
                                                 unsigned int height, unsigned int format,
                                                 const void* const* levels,
                                                 const unsigned int* level_sizes,
                                                 unsigned int level_count);
/* ZIB_OK only when the complete cache is published. */
ZIB_API_C int zib_level_cache_writer_commit(zib_level_cache_writer* writer);
ZIB_API_C int zib_level_cache_writer_close(zib_level_cache_writer* writer);

#ifdef __cplusplus
}
#endif

#endif /* ZIB_API_ZIB_API_C_H */
