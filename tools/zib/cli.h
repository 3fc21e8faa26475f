#ifndef ZIB_TOOLS_ZIB_CLI_H
#define ZIB_TOOLS_ZIB_CLI_H

#include <string>
#include <vector>

#include "zib/console.h"

namespace zib_tool {

// The whole tool behind main: `args` are the command-line arguments after the program name.
// Returns the exit code; every failure is reported here as one line on console.err. The
// library must be loaded.
int runZib(const std::vector<std::string>& args, Console& console);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_CLI_H
