// The zib tool: the commands live in zib_tool_lib; this only wires up the process.
#include <iostream>
#include <string>
#include <vector>

#include "api/library.h"
#include "zib/cli.h"
#include "zib/text/terminal.h"

int main(int argc, char** argv) {
  // Linked statically, the library has no entry point of its own to bring it up.
  TextureCache::loadLibrary();
  const zib_tool::Utf8Console utf8Console;
  const std::vector<std::string> args = zib_tool::commandLineArguments(argc, argv);
  zib_tool::Console console{std::cout, std::cerr, zib_tool::standardErrorIsTerminal(), &std::cin};
  const int status = zib_tool::runZib(args, console);
  std::cout.flush();
  TextureCache::unloadLibrary();
  return status;
}
