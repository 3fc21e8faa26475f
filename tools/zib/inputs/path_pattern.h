#ifndef ZIB_TOOLS_ZIB_PATH_PATTERN_H
#define ZIB_TOOLS_ZIB_PATH_PATTERN_H

#include <string>

namespace zib_tool {

// Whether `path` matches `pattern` as a whole or in its last folders and file name, as many as
// the pattern names: "*_n.png" matches "tree/rock_n.png", "normals/*" every file directly in
// a folder "normals". '*' is any run of characters but '/', '?' one of them, "[ab]", "[a-z]"
// and "[!a]" one of a set. Case matters. Windows' '\' separates folders as '/' does.
bool matchesPathPattern(const std::string& pattern, const std::string& path);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_PATH_PATTERN_H
