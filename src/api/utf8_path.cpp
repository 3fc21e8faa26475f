#include "api/utf8_path.h"

#include <cstdint>

namespace TextureCache {

bool widenUtf8Path(const char* utf8, std::wstring& wide) {
  wide.clear();
  const auto* at = reinterpret_cast<const unsigned char*>(utf8);
  while (*at != 0) {
    const unsigned char lead = *at++;
    std::uint32_t code = lead;
    int more = 0;
    std::uint32_t least = 0;
    if (lead >= 0xF0 && lead <= 0xF4) {
      code = lead & 0x07u, more = 3, least = 0x10000;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      code = lead & 0x0Fu, more = 2, least = 0x800;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      code = lead & 0x1Fu, more = 1, least = 0x80;
    } else if (lead >= 0x80) {
      return false;
    }
    for (; more > 0; --more) {
      if ((*at & 0xC0u) != 0x80u) return false;  // also the terminator
      code = (code << 6) | (*at++ & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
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
