#include "platform/posix/path_encoding.h"

#include <utf8.h>

#include <iterator>

namespace TextureCache::platform {

bool encodePath(const std::wstring& path, std::string& utf8) {
  utf8.clear();
  try {
    utf8::utf32to8(path.begin(), path.end(), std::back_inserter(utf8));
  } catch (const utf8::invalid_code_point&) {
    return false;
  }
  return true;
}

bool decodePath(const std::string& utf8, std::wstring& path) {
  path.clear();
  try {
    utf8::utf8to32(utf8.begin(), utf8.end(), std::back_inserter(path));
  } catch (const utf8::exception&) {
    return false;
  }
  return true;
}

}  // namespace TextureCache::platform
