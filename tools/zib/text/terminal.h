#ifndef ZIB_TOOLS_ZIB_TERMINAL_H
#define ZIB_TOOLS_ZIB_TERMINAL_H

namespace zib_tool {

// True when the process's standard error stream is a terminal (a person is watching), the
// one case in which the tool draws a progress bar.
bool standardErrorIsTerminal();

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_TERMINAL_H
