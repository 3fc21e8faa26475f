// The tool's conversions between its UTF-8 paths and the system's, with the OS calls they need.
#include "zib/files/wide_path.h"

#include <cstdint>

#include "base/utf8_path.h"
#include "zib/text/text_escape.h"
#include "zib/tool_error.h"

namespace zib_tool {

bool widenPath(const std::string& narrow, std::wstring& wide) {
  wide.clear();
  // A 0 byte would end the path early, naming another file.
  if (narrow.find('\0') != std::string::npos) return false;
  return TextureCache::widenUtf8Path(narrow.c_str(), wide);
}

std::wstring widePathOrFail(const std::string& narrow) {
  std::wstring wide;
  if (!widenPath(narrow, wide)) {
    fail(displayPath(narrow), narrow.find('\0') != std::string::npos
                                  ? "the path holds a 0 byte"
                                  : "the path is not valid UTF-8");
  }
  return wide;
}

std::filesystem::path fsPath(const std::string& path) {
#if defined(_WIN32)
  return std::filesystem::path(widePathOrFail(path));
#else
  return std::filesystem::path(path);
#endif
}

std::string toolPath(const std::filesystem::path& path) {
#if defined(_WIN32)
  return utf8Text(path.native());
#else
  return path.native();
#endif
}

std::string genericToolPath(const std::filesystem::path& path) {
#if defined(_WIN32)
  return utf8Text(path.generic_wstring());
#else
  return path.generic_string();
#endif
}

std::string utf8Text(const std::wstring& wide) {
  std::string text;
  text.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    auto code = static_cast<std::uint32_t>(wide[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      const bool high = code >= 0xD800 && code <= 0xDBFF;
      const bool low = code >= 0xDC00 && code <= 0xDFFF;
      if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint32_t>(wide[++i]) - 0xDC00);
      } else if (high || low) {
        code = 0xFFFD;
      }
    }
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | code >> 6);
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | code >> 12);
      text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | code >> 18);
      text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return text;
}

std::FILE* openFile(const std::string& path, const char* mode) {
#if defined(_WIN32)
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(widePathOrFail(path).c_str(), wideMode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace zib_tool
