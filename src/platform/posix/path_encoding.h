#ifndef ZIB_PLATFORM_POSIX_PATH_ENCODING_H
#define ZIB_PLATFORM_POSIX_PATH_ENCODING_H

#include <string>

namespace TextureCache::platform {

// A wide path (UTF-32 on POSIX) as the UTF-8 bytes the kernel takes, independent of the
// process locale. False for a code point UTF-8 cannot carry (a surrogate, or above 0x10FFFF).
bool encodePath(const std::wstring& path, std::string& utf8);
// The reverse, for a name the kernel gives; false for bytes that are no UTF-8.
bool decodePath(const std::string& utf8, std::wstring& path);

}  // namespace TextureCache::platform

#endif  // ZIB_PLATFORM_POSIX_PATH_ENCODING_H
