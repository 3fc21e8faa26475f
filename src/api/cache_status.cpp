#include <zib_api/zib_api.h>

namespace zib_api {

// Each text is one line a person can act on; hosts show it as it is.
const char* statusText(CacheStatus status) {
  switch (status) {
    case CacheStatus::Ok:
      return "ok";
    case CacheStatus::Failed:
      return "the operation failed";
    case CacheStatus::NoMemory:
      return "out of memory";
    case CacheStatus::InvalidArgument:
      return "invalid argument";
    case CacheStatus::NoHeader:
      return "no cache here: its header file does not exist";
    case CacheStatus::NotACache:
      return "the header is not a cache header, or it is damaged";
    case CacheStatus::NoPermission:
      return "permission denied";
    case CacheStatus::IoError:
      return "a file of the cache could not be read or written";
    case CacheStatus::Locked:
      return "another writer holds the cache's lock";
    case CacheStatus::CannotCreate:
      return "a file of the cache cannot be created";
    case CacheStatus::NoSpace:
      return "no space left on the device";
    case CacheStatus::DuplicateName:
      return "that name was added already";
    case CacheStatus::TooLarge:
      return "the texture would pass 4 GiB - 1 of its data file";
    case CacheStatus::CannotReplace:
      return "the old cache cannot be replaced; it is left as it was";
    case CacheStatus::CacheRemoved:
      return "the old cache was removed but the new one could not be put in place";
    case CacheStatus::InUse:
      return "the cache is in use; nothing was changed";
    case CacheStatus::ForeignFile:
      return "a link or a file that is not a regular one is at a cache file's name";
    case CacheStatus::Finished:
      return "the writer has committed or given up already";
    case CacheStatus::Rebuilt:
      return "the cache was rebuilt while it was being opened";
    case CacheStatus::DataFileCount:
      return "the data-file count must lie in 1..1024";
    case CacheStatus::EmptyData:
      return "nothing to store: the data is empty";
    case CacheStatus::DimensionTooLarge:
      return "invalid texture: a width or height over 65535";
    case CacheStatus::FormatOutOfRange:
      return "invalid texture: a format over 255";
    case CacheStatus::NoLevels:
      return "invalid texture: no levels";
    case CacheStatus::ZeroDimension:
      return "invalid texture: a width or height of 0";
    case CacheStatus::TooManyLevels:
      return "invalid texture: more levels than its full mip chain";
    case CacheStatus::WrongLevelSize:
      return "invalid texture: a level's size is not its format's size at that level";
  }
  return "unknown status";
}

}  // namespace zib_api
