#ifndef ZIB_TOOLS_ZIB_DIFF_H
#define ZIB_TOOLS_ZIB_DIFF_H

#include <string>
#include <vector>

#include "zib/command.h"

namespace zib_tool {

extern const char kDiffHelp[];

// zib diff A B [--json]: two caches compared texture by texture and level by level; exit 0
// when they hold the same, 1 when they differ.
extern const Command kDiff;

struct DiffOptions {
  std::string a;
  std::string b;
  bool json = false;
};

DiffOptions parseDiff(const ParsedArgs& args);
int runDiff(const DiffOptions& options, const Messages& messages, Console& console);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_DIFF_H
