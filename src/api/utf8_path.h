#ifndef ZIB_API_UTF8_PATH_H
#define ZIB_API_UTF8_PATH_H

#include <string>

namespace TextureCache {

// A UTF-8 path as the wide path the library takes: UTF-32 where wchar_t has 32 bits, UTF-16
// where it has 16 (Windows). False for bytes that are not UTF-8 (overlong forms, surrogates,
// code points above 0x10FFFF, cut sequences).
bool widenUtf8Path(const char* utf8, std::wstring& wide);

}  // namespace TextureCache

#endif  // ZIB_API_UTF8_PATH_H
