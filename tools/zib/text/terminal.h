#ifndef ZIB_TOOLS_ZIB_TERMINAL_H
#define ZIB_TOOLS_ZIB_TERMINAL_H

#include <string>
#include <vector>

namespace zib_tool {

// True when the process's standard error stream is a terminal (a person is watching), the
// one case in which the tool draws a progress bar.
bool standardErrorIsTerminal();

// The process's arguments after the program name as UTF-8: on Windows from its wide command
// line (the narrow one is in a code page that cannot hold every name), elsewhere as given.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// While it lives, a Windows console shows the tool's UTF-8 output as UTF-8; the console's
// own code page comes back afterwards. Elsewhere nothing changes.
class Utf8Console {
 public:
  Utf8Console();
  ~Utf8Console();
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  [[maybe_unused]] unsigned int previousCodePage = 0;  // 0: no console, or not Windows
};

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_TERMINAL_H
