#ifndef ZIB_TOOLS_ZIB_TEXT_ESCAPE_H
#define ZIB_TOOLS_ZIB_TEXT_ESCAPE_H

#include <string>
#include <string_view>

namespace zib_tool {

// A name as it can be shown on a terminal: printable ASCII and well-formed UTF-8 characters
// from U+00A0 on pass through; every other byte becomes \xHH and a backslash becomes \\, so
// the shown text maps back to exactly one byte string.
std::string displayName(std::string_view bytes);

// Display columns the shown text takes (one per character).
std::size_t displayWidth(std::string_view shown);

// The bytes as lowercase hexadecimal, two digits each.
std::string hexBytes(std::string_view bytes);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_TEXT_ESCAPE_H
