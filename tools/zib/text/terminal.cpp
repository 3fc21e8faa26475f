// The tool's OS calls about its console and command line, kept apart like the library's
// platform layer.
#include "zib/text/terminal.h"

#if defined(_WIN32)
#include <io.h>
#include <stdio.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "zib/files/wide_path.h"
#else
#include <unistd.h>
#endif

namespace zib_tool {

bool standardErrorIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) == 1;
#endif
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
#if defined(_WIN32)
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(utf8Text(wide[i]));
    LocalFree(wide);
    return args;
  }
#endif
  return std::vector<std::string>(argv + 1, argv + argc);
}

Utf8Console::Utf8Console() {
#if defined(_WIN32)
  previousCodePage = GetConsoleOutputCP();
  if (previousCodePage != 0) SetConsoleOutputCP(CP_UTF8);
#endif
}

Utf8Console::~Utf8Console() {
#if defined(_WIN32)
  if (previousCodePage != 0) SetConsoleOutputCP(previousCodePage);
#endif
}

}  // namespace zib_tool
