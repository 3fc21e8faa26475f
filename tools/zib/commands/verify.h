#ifndef ZIB_TOOLS_ZIB_VERIFY_H
#define ZIB_TOOLS_ZIB_VERIFY_H

#include <string>
#include <vector>

#include "zib/command.h"

namespace zib_tool {

extern const char kVerifyHelp[];

// zib verify BASE: checks the cache against its data files, one line per problem and a
// summary; exit 0 when clean, 1 otherwise. Any byte string as a header or a data file is a
// finding, never a crash.
extern const Command kVerify;

struct VerifyOptions {
  std::string base;
  bool json = false;
};

VerifyOptions parseVerify(const ParsedArgs& args);
int runVerify(const VerifyOptions& options, const Messages& messages, Console& console);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_VERIFY_H
