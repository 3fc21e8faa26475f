#ifndef ZIB_TOOLS_ZIB_MAN_PAGE_H
#define ZIB_TOOLS_ZIB_MAN_PAGE_H

#include <string>
#include <utility>
#include <vector>

namespace zib_tool {

// The manual page zib(1) in roff, made from the tool's own help texts: `usage` (the
// overview) and each command's name and help, so the two never disagree.
std::string manPage(const std::string& version, const std::string& usage,
                    const std::vector<std::pair<std::string, std::string>>& commands);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_MAN_PAGE_H
