#ifndef ZIB_TOOLS_ZIB_FILE_IO_H
#define ZIB_TOOLS_ZIB_FILE_IO_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace zib_tool {

// The whole file, or a ToolError naming it ("no such file", "is a directory", ...). A regular
// file larger than `maxFileBytes` is refused before it is read; anything else (a pipe, a
// device) is read up to `maxStreamBytes` and refused beyond.
std::vector<std::uint8_t> readFileOrFail(const std::string& path,
                                         std::uint64_t maxFileBytes = UINT64_MAX,
                                         std::uint64_t maxStreamBytes = UINT64_MAX);

// Writes all bytes to `path` ("-" is standard output, through `standardOutput`) through an
// OutputFile, or a ToolError naming it.
void writeFileOrFail(const std::string& path, const std::vector<std::uint8_t>& bytes,
                     std::ostream& standardOutput);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_FILE_IO_H
