#include "zib/text/text_escape.h"

#include <cstdint>

#include "base/utf8_path.h"
#include "zib/text/hex.h"

namespace zib_tool {
namespace {

void appendHexEscape(std::string& out, std::uint8_t byte) {
  out += "\\x";
  out += hexDigits(byte, 2);
}

}  // namespace

std::string displayName(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte == '\\') {
      out += "\\\\";
      ++i;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++i;
    } else {
      std::uint32_t codePoint = 0;
      const std::size_t length = byte >= 0x80 ? TextureCache::utf8Sequence(bytes, i, codePoint) : 0;
      // C1 controls are well-formed UTF-8 but steer terminals all the same.
      if (length != 0 && codePoint >= 0xA0) {
        out.append(bytes.substr(i, length));
        i += length;
      } else {
        appendHexEscape(out, byte);
        ++i;
      }
    }
  }
  return out;
}

std::string displayPath(std::string_view path) {
#if defined(_WIN32)
  std::string out;
  out.reserve(path.size());
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find('\\', start);
    out += displayName(path.substr(start, end - start));
    if (end == std::string_view::npos) return out;
    out += '\\';
    start = end + 1;
  }
#else
  return displayName(path);
#endif
}

std::size_t displayWidth(std::string_view shown) {
  std::size_t width = 0;
  for (char c : shown) {
    if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80) ++width;
  }
  return width;
}

std::string hexBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    out += hexDigits(static_cast<std::uint8_t>(c), 2);
  }
  return out;
}

}  // namespace zib_tool
