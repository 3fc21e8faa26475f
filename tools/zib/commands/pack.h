#ifndef ZIB_TOOLS_ZIB_PACK_H
#define ZIB_TOOLS_ZIB_PACK_H

#include <string>
#include <vector>

#include "zib/console.h"

namespace zib_tool {

extern const char kPackHelp[];

// zib pack BASE INPUT... [--encode zip] [--data-files N] [--force]: a cache whose textures
// carry their levels, from DDS and PNG files. Nothing of it exists under its own names
// until every input has been stored.
int runPack(const std::vector<std::string>& args, Console& console);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_PACK_H
