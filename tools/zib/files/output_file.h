#ifndef ZIB_TOOLS_ZIB_OUTPUT_FILE_H
#define ZIB_TOOLS_ZIB_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zib_tool {

// One file the tool writes. The bytes go to a new temporary beside the target, which is
// renamed over the target once they are all written, so the target holds its old contents
// or the new ones, never a part. A target that exists and is not a regular file (a device,
// a pipe) is written in place. On failure only the temporary is removed: nothing the tool
// did not create is ever deleted. One thread.
class OutputFile {
 public:
  // ToolError naming `path` when it cannot be written there.
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const void* data, std::size_t size);
  // Every byte is written: the target now holds them. ToolError when that fails.
  void commit();

 private:
  std::string target;
  std::string temporary;  // empty when the target is written in place
  std::FILE* file = nullptr;
  bool committed = false;
};

// A hidden name beside `target` marked as unfinished: ".NAME.SALT.partial", SALT in hex.
std::string temporaryNameBeside(const std::string& target, std::uint32_t salt);

// Creates `path` for writing only when nothing has that name yet; null otherwise (errno says
// why). The tool's own exclusive create, kept with its other OS calls.
std::FILE* createNewFile(const std::string& path);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_OUTPUT_FILE_H
