#include "zib/text/man_page.h"

#include <algorithm>
#include <sstream>

namespace zib_tool {
namespace {

// Text as roff shows it literally inside a no-fill block.
std::string literal(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (const char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";  // a real minus, so options can be searched and copied
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

// Usage lines without their "usage: " (and the indent of the lines that continue them).
std::string synopsis(const std::string& lines) {
  static const std::string kPrefix = "usage: ";
  std::string out;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, kPrefix.size(), kPrefix) == 0 ||
        line.find_first_not_of(' ') >= kPrefix.size()) {
      line.erase(0, std::min(line.size(), kPrefix.size()));
    }
    out += line + '\n';
  }
  return out;
}

// The help text's part after its first blank line (the usage lines come before it).
std::pair<std::string, std::string> splitUsage(const std::string& help) {
  const std::size_t blank = help.find("\n\n");
  if (blank == std::string::npos) return {help, ""};
  return {help.substr(0, blank + 1), help.substr(blank + 2)};
}

}  // namespace

std::string manPage(const std::string& version, const std::string& usage,
                    const std::vector<std::pair<std::string, std::string>>& commands) {
  std::ostringstream out;
  out << ".\\\" Made from the help texts of zib " << version << "; edit those, not this.\n"
      << ".TH ZIB 1 \"\" \"zib " << version << "\" \"User Commands\"\n"
      << ".SH NAME\n"
      << "zib \\- look inside, check and build zib texture caches\n"
      << ".SH SYNOPSIS\n.nf\n";
  for (const auto& [name, help] : commands) out << literal(synopsis(splitUsage(help).first));
  out << ".fi\n.SH DESCRIPTION\n.nf\n"
      << literal(splitUsage(usage).second) << ".fi\n"
      << ".SH COMMANDS\n";
  for (const auto& [name, help] : commands) {
    out << ".SS " << literal(name) << "\n.nf\n" << literal(splitUsage(help).second) << ".fi\n";
  }
  out << ".SH SEE ALSO\n"
      << "\\fBzib help\\fR \\fICOMMAND\\fR prints the same text as each section above.\n";
  return out.str();
}

}  // namespace zib_tool
