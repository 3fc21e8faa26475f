#ifndef ZIB_TESTS_SUPPORT_SCOPED_FILE_SYSTEM_H
#define ZIB_TESTS_SUPPORT_SCOPED_FILE_SYSTEM_H

#include "platform/platform.h"

namespace zib_test {

// Puts a file system behind the library's file calls for one scope, and the native one back
// at its end. No file may be open across either end of the scope.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(TextureCache::platform::FileSystem& replacement) {
    TextureCache::platform::setFileSystem(&replacement);
  }
  ~ScopedFileSystem() { TextureCache::platform::setFileSystem(nullptr); }
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;
};

}  // namespace zib_test

#endif  // ZIB_TESTS_SUPPORT_SCOPED_FILE_SYSTEM_H
