#ifndef ZIB_TOOLS_ZIB_MESSAGES_H
#define ZIB_TOOLS_ZIB_MESSAGES_H

#include <cstddef>
#include <string>
#include <vector>

#include "zib/args.h"
#include "zib/console.h"

namespace zib_tool {

// A command's own options with the ones every command takes: --quiet, --verbose, --help.
std::vector<OptionRule> commandRules(std::vector<OptionRule> own);

// True, with `help` written to standard output, when --help was given.
bool answeredHelp(const ParsedArgs& args, const char* help, Console& console);

inline constexpr const char kQuietVerboseHelp[] =
    "  -q, --quiet        no messages and no progress, only errors\n"
    "  -v, --verbose      say what is done, step by step\n";

// What a command says besides its results, on standard error: notes unless --quiet, step
// lines only with --verbose, and a progress bar only when standard error is a terminal and
// the command is not quiet.
class Messages {
 public:
  // ToolError when both --quiet and --verbose are given.
  Messages(Console& console, const ParsedArgs& args);

  void note(const std::string& line) const;
  void verbose(const std::string& line) const;
  bool progress() const { return console.errIsTerminal && !quiet; }
  std::ostream& stream() const { return console.err; }

 private:
  Console& console;
  bool quiet;
  bool chatty;
};

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_MESSAGES_H
