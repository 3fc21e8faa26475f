#include "zib/messages.h"

#include <ostream>

#include "zib/tool_error.h"

namespace zib_tool {

Messages::Messages(Console& output, const ParsedArgs& args)
    : console(output), quiet(args.has("quiet")), chatty(args.has("verbose")) {
  if (quiet && chatty) fail("--quiet", "and --verbose exclude each other");
}

void Messages::note(const std::string& line) const {
  if (!quiet) console.err << "zib: " << line << '\n';
}

void Messages::verbose(const std::string& line) const {
  if (chatty) console.err << "zib: " << line << '\n';
}

}  // namespace zib_tool
