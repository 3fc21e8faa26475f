/*
 * Sorts C runtime error numbers into the few statuses a host is given.
 */
#include "writer/write_failure.h"

#include <cerrno>

namespace TextureCache {

zib_api::CacheStatus writeStatus(int error) {
  using zib_api::CacheStatus;
  switch (error) {
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return CacheStatus::NoSpace;
    case EACCES:
    case EPERM:
      return CacheStatus::NoPermission;
    // Also reached by 0, when no error number was recorded.
    default:
      return CacheStatus::IoError;
  }
}

}  // namespace TextureCache
