#ifndef ZIB_TOOLS_ZIB_TEXT_ESCAPE_H
#define ZIB_TOOLS_ZIB_TEXT_ESCAPE_H

#include <string>
#include <string_view>

namespace zib_tool {

// A name as it can be shown on a terminal: printable ASCII and well-formed UTF-8 characters
// from U+00A0 on pass through; every other byte becomes \xHH and a backslash becomes \\, so
// the shown text maps back to exactly one byte string.
std::string displayName(std::string_view bytes);

// A file-system path as it can be shown: on Windows a backslash is always the separator, never
// part of a name, so it passes through and the rest is shown as displayName shows it; on POSIX
// a backslash is an ordinary name byte and the path is shown exactly as displayName shows it.
std::string displayPath(std::string_view path);

// Display columns the shown text takes (one per character).
std::size_t displayWidth(std::string_view shown);

// The bytes as lowercase hexadecimal, two digits each.
std::string hexBytes(std::string_view bytes);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_TEXT_ESCAPE_H
