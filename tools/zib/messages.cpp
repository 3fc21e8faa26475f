#include "zib/messages.h"

#include <ostream>

#include "zib/tool_error.h"

namespace zib_tool {

std::vector<OptionRule> commandRules(std::vector<OptionRule> own) {
  own.push_back({"quiet", 'q'});
  own.push_back({"verbose", 'v'});
  own.push_back({"help", 'h'});
  return own;
}

bool answeredHelp(const ParsedArgs& args, const char* help, Console& console) {
  if (!args.has("help")) return false;
  console.out << help;
  return true;
}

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
