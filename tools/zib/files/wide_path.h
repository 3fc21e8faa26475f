#ifndef ZIB_TOOLS_ZIB_WIDE_PATH_H
#define ZIB_TOOLS_ZIB_WIDE_PATH_H

#include <cstdio>
#include <filesystem>
#include <string>

namespace zib_tool {

// The tool's paths are UTF-8 text on every system: on POSIX the bytes the system gives, on
// Windows what its wide command line, folder walks and file names say, converted. Here they
// become what the library and the file system take, and back; nothing else converts them.

// The wide path the library takes (UTF-32 on POSIX, UTF-16 on Windows). False when the
// bytes are not UTF-8 or hold a 0 byte.
bool widenPath(const std::string& narrow, std::wstring& wide);

// widenPath, or a ToolError naming the path.
std::wstring widePathOrFail(const std::string& narrow);

// A tool path as the file system's path: on POSIX its bytes as they are; on Windows its
// wide form, or a ToolError when it is not UTF-8.
std::filesystem::path fsPath(const std::string& path);

// A file-system path as a tool path, and in its generic form ('/' between folders).
std::string toolPath(const std::filesystem::path& path);
std::string genericToolPath(const std::filesystem::path& path);

// Wide text (Windows' UTF-16, elsewhere UTF-32) as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8Text(const std::wstring& wide);

// std::fopen of a tool path.
std::FILE* openFile(const std::string& path, const char* mode);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_WIDE_PATH_H
