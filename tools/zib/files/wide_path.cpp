#include "zib/files/wide_path.h"

#include "zib/text/text_escape.h"
#include "zib/tool_error.h"

#if defined(_WIN32)
#include <cstdlib>
#else
#include <utf8.h>
#endif

namespace zib_tool {

bool widenPath(const std::string& narrow, std::wstring& wide) {
  wide.clear();
#if defined(_WIN32)
  const std::size_t length = std::mbstowcs(nullptr, narrow.c_str(), 0);
  if (length == static_cast<std::size_t>(-1)) return false;
  wide.resize(length);
  std::mbstowcs(wide.data(), narrow.c_str(), length);
  return true;
#else
  if (!utf8::is_valid(narrow.begin(), narrow.end())) return false;
  for (auto it = narrow.begin(); it != narrow.end();) {
    wide.push_back(static_cast<wchar_t>(utf8::next(it, narrow.end())));
  }
  return true;
#endif
}

std::wstring widePathOrFail(const std::string& narrow) {
  std::wstring wide;
  if (!widenPath(narrow, wide)) fail(displayPath(narrow), "the path is not valid UTF-8");
  return wide;
}

}  // namespace zib_tool
