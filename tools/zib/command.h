#ifndef ZIB_TOOLS_ZIB_COMMAND_H
#define ZIB_TOOLS_ZIB_COMMAND_H

#include <vector>

#include "zib/args.h"
#include "zib/console.h"
#include "zib/messages.h"

namespace zib_tool {

// One command of the tool, as runZib finds it by name. runZib splits the command line by
// `options` and the ones every command takes, answers --help with `help` and settles --quiet
// and --verbose; `run` does the rest, throwing a ToolError for any failure.
struct Command {
  const char* name;
  const char* help;
  std::vector<OptionRule> options;
  int (*run)(const ParsedArgs& args, const Messages& messages, Console& console);
};

// `run` of a command whose options are first parsed into a struct, every refusal of the command
// line there (`parse`), and then executed (`execute`).
template <auto parse, auto execute>
int parseThenRun(const ParsedArgs& args, const Messages& messages, Console& console) {
  return execute(parse(args), messages, console);
}

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_COMMAND_H
