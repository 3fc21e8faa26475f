#ifndef ZIB_TOOLS_ZIB_INFO_H
#define ZIB_TOOLS_ZIB_INFO_H

#include <string>
#include <vector>

#include "zib/command.h"

namespace zib_tool {

extern const char kInfoHelp[];

// zib info BASE [--json]: everything the header holds, as aligned tables or one JSON
// document. Exit 1 when only the reader's part of the header parsed (that part is shown).
extern const Command kInfo;

struct InfoOptions {
  std::string base;
  bool json = false;
  bool summary = false;
};

InfoOptions parseInfo(const ParsedArgs& args);
int runInfo(const InfoOptions& options, const Messages& messages, Console& console);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_INFO_H
