#ifndef ZIB_TOOLS_ZIB_WIDE_PATH_H
#define ZIB_TOOLS_ZIB_WIDE_PATH_H

#include <string>

namespace zib_tool {

// The tool gets narrow paths; the library takes wide ones. On POSIX the narrow bytes are UTF-8
// and the wide string is UTF-32 (the library turns it back into the same bytes); on Windows
// they are in the C runtime's multibyte code page. False when the bytes do not convert.
bool widenPath(const std::string& narrow, std::wstring& wide);

// widenPath, or a ToolError naming the path.
std::wstring widePathOrFail(const std::string& narrow);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_WIDE_PATH_H
