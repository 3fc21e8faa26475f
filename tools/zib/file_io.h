#ifndef ZIB_TOOLS_ZIB_FILE_IO_H
#define ZIB_TOOLS_ZIB_FILE_IO_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace zib_tool {

// The whole file, or a ToolError naming it ("no such file", "is a directory", ...).
std::vector<std::uint8_t> readFileOrFail(const std::string& path);

// Writes all bytes to `path` ("-" is standard output, through `standardOutput`) through an
// OutputFile, or a ToolError naming it.
void writeFileOrFail(const std::string& path, const std::vector<std::uint8_t>& bytes,
                     std::ostream& standardOutput);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_FILE_IO_H
