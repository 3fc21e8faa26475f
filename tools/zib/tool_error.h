#ifndef ZIB_TOOLS_ZIB_TOOL_ERROR_H
#define ZIB_TOOLS_ZIB_TOOL_ERROR_H

#include <stdexcept>
#include <string>

namespace zib_tool {

// A failure the tool reports as one line on standard error with exit code 2: a bad argument,
// a missing or malformed input, an output that cannot be written. Thrown by the commands and
// caught only by runZib, so cleanup of partial output happens on the way out (RAII).
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "subject: problem", the subject being the file or argument at fault.
[[noreturn]] inline void fail(const std::string& subject, const std::string& problem) {
  throw ToolError(subject + ": " + problem);
}

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_TOOL_ERROR_H
