#ifndef ZIB_TESTS_TOOLS_TOOL_PROCESS_H
#define ZIB_TESTS_TOOLS_TOOL_PROCESS_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zib_test {

// The zib program run as a process of its own, for what only a process shows: its peak
// memory, the bytes it read, and writes cut short by a file-size limit. POSIX only; elsewhere
// supported() is false.
struct ToolProcess {
  static bool supported();
  // False under a sanitizer, whose shadow memory and quarantine of freed blocks make the
  // peak say little of what the program itself holds.
  static bool measuresPeakMemory();

  struct Outcome {
    int exitCode = -1;    // -1 when it did not exit normally
    bool killed = false;  // ended by a signal, with nothing cleaned up
    std::uint64_t peakResidentBytes = 0;
    std::optional<std::uint64_t> bytesRead;  // by its reads of files and pipes, where told
    std::string err;                         // its standard error
  };
  // Runs zib with `args` (standard output to /dev/null, SIGPIPE ignored so that a closed
  // pipe is a failed write), optionally with files limited to `fileSizeLimit` bytes and its
  // address space to `addressSpaceLimit` (not under a sanitizer, which reserves far more), and
  // waits for it. A write past the file-size limit fails; with `killedAtLimit` it ends the
  // process there instead (SIGXFSZ), as abruptly as a kill.
  static Outcome run(const std::vector<std::string>& args,
                     std::optional<std::uint64_t> fileSizeLimit = std::nullopt,
                     std::optional<std::uint64_t> addressSpaceLimit = std::nullopt,
                     bool killedAtLimit = false);
};

// Runs zib with `args` as a process of its own, the way a shell starts it (on Windows through
// its wide command line), and gives its exit code; -1 when it did not exit normally or could not
// be run. runsCommandLines() is false where this cannot be done.
bool runsCommandLines();
int runCommandLine(const std::vector<std::string>& args);

// A named pipe at `path` (POSIX); false where there are none.
bool makeNamedPipe(const std::filesystem::path& path);
// Opens the pipe for reading, reads up to `count` bytes and closes it; what it read.
std::size_t readFromPipe(const std::filesystem::path& path, std::size_t count);

}  // namespace zib_test

#endif  // ZIB_TESTS_TOOLS_TOOL_PROCESS_H
