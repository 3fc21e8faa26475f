// The zib tool: the commands live in zib_tool_lib; this only wires up the process.
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "api/library.h"
#include "zib/cli.h"
#include "zib/text/terminal.h"

int main(int argc, char** argv) {
  // Narrow paths are converted to the library's wide ones in the user's code page.
  std::setlocale(LC_ALL, "");
  // Linked statically, the library has no entry point of its own to bring it up.
  TextureCache::loadLibrary();
  std::vector<std::string> args(argv + 1, argv + argc);
  zib_tool::Console console{std::cout, std::cerr, zib_tool::standardErrorIsTerminal(), &std::cin};
  const int status = zib_tool::runZib(args, console);
  std::cout.flush();
  TextureCache::unloadLibrary();
  return status;
}
