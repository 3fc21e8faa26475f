#ifndef ZIB_WRITER_WRITE_FAILURE_H
#define ZIB_WRITER_WRITE_FAILURE_H

#include <zib_api/zib_api.h>

namespace TextureCache {

// Why a writer said no. Every refusal before the old header goes leaves the old cache as it
// was.
enum class WriteFailure {
  None,
  Locked,        // another writer holds the base (path: its lock file)
  CannotCreate,  // a file of the new cache cannot be created; the old cache is untouched
  CannotWrite,   // bytes did not reach a new file; the old cache is untouched
  InUse,         // an old file cannot be replaced (a Reader holds it); nothing was changed
  ForeignFile,   // a link or no regular file where the lock or a cache file belongs; left
                 // untouched, and nothing was changed
  HeaderStays,   // the old header cannot be removed; the old cache is untouched
  CannotRename,  // a new file cannot be put in place; the old files are put back
  Finished,      // committed or abandoned already
  UnknownCodec,  // levels were to be stored with a codec id that names no codec
};

// Why bytes did not reach a file, from the C runtime error number the system gave (0: none).
zib_api::CacheStatus writeStatus(int error);

// The reason a host is given for a refusal of the files. Bytes that did not reach a file say
// more through the system's error number, `writeError`, where the writer has it.
inline zib_api::CacheStatus statusOf(WriteFailure failure, int writeError = 0) {
  using zib_api::CacheStatus;
  switch (failure) {
    case WriteFailure::None:
      return CacheStatus::Ok;
    case WriteFailure::Locked:
      return CacheStatus::Locked;
    case WriteFailure::CannotCreate:
      return CacheStatus::CannotCreate;
    case WriteFailure::CannotWrite:
      return writeStatus(writeError);
    case WriteFailure::InUse:
      return CacheStatus::InUse;
    case WriteFailure::ForeignFile:
      return CacheStatus::ForeignFile;
    case WriteFailure::HeaderStays:
    case WriteFailure::CannotRename:
      return CacheStatus::CannotReplace;
    case WriteFailure::Finished:
      return CacheStatus::Finished;
    case WriteFailure::UnknownCodec:
      return CacheStatus::InvalidArgument;
  }
  return CacheStatus::Failed;
}

}  // namespace TextureCache

#endif  // ZIB_WRITER_WRITE_FAILURE_H
