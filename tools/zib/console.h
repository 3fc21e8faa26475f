#ifndef ZIB_TOOLS_ZIB_CONSOLE_H
#define ZIB_TOOLS_ZIB_CONSOLE_H

#include <istream>
#include <ostream>

namespace zib_tool {

// Exit codes of every command.
constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;  // verify found problems; info could show only part
constexpr int kExitError = 2;     // bad arguments, unreadable or malformed input, failed output

// Where a command writes: results on `out`, messages and the progress bar on `err`. Tests
// hand in string streams; main hands in the process's streams.
struct Console {
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;
  std::istream* in = nullptr;  // standard input, for commands that read lists from it
};

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_CONSOLE_H
