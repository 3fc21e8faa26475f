#ifndef ZIB_TOOLS_ZIB_INFO_H
#define ZIB_TOOLS_ZIB_INFO_H

#include <string>
#include <vector>

#include "zib/console.h"

namespace zib_tool {

extern const char kInfoHelp[];

// zib info BASE [--json]: everything the header holds, as aligned tables or one JSON
// document. Exit 1 when only the reader's part of the header parsed (that part is shown).
int runInfo(const std::vector<std::string>& args, Console& console);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_INFO_H
