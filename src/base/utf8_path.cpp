#include "base/utf8_path.h"

#include <cstdint>
#include <string_view>

namespace TextureCache {

bool widenUtf8Path(const char* utf8, std::wstring& wide) {
  wide.clear();
  const std::string_view bytes(utf8);
  for (std::size_t at = 0; at < bytes.size();) {
    std::uint32_t code = static_cast<std::uint8_t>(bytes[at]);
    std::size_t length = 1;
    if (code >= 0x80) {
      length = utf8Sequence(bytes, at, code);
      if (length == 0) return false;
    }
    at += length;
    if constexpr (sizeof(wchar_t) == 2) {
      if (code >= 0x10000) {
        code -= 0x10000;
        wide.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
        wide.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
        continue;
      }
    }
    wide.push_back(static_cast<wchar_t>(code));
  }
  return true;
}

}  // namespace TextureCache
