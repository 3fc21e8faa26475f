// The tool tests' only OS calls about processes: the tool itself needs none.
#include "tools/tool_process.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#define ZIB_TEST_HAS_FORK 1
#elif defined(_WIN32)
#include <process.h>

#include "zib/files/wide_path.h"
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZIB_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZIB_TEST_SANITIZED 1
#endif
#endif

namespace zib_test {

bool ToolProcess::measuresPeakMemory() {
#if defined(ZIB_TEST_SANITIZED)
  return false;
#else
  return supported();
#endif
}

#if defined(ZIB_TEST_HAS_FORK) && defined(ZIB_TOOL_PROGRAM)

namespace {

// What the exited child `pid`, not yet reaped, read: the kernel keeps its counts until then.
std::optional<std::uint64_t> readBytesOf(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string key; io >> key;) {
    std::uint64_t value = 0;
    if (!(io >> value)) break;
    if (key == "rchar:") return value;
  }
  return std::nullopt;
}

}  // namespace

bool ToolProcess::supported() { return true; }

ToolProcess::Outcome ToolProcess::run(const std::vector<std::string>& args,
                                      std::optional<std::uint64_t> fileSizeLimit,
                                      std::optional<std::uint64_t> addressSpaceLimit,
                                      bool killedAtLimit) {
  const std::filesystem::path errPath =
      std::filesystem::temp_directory_path() / ("zib-tool-err-" + std::to_string(::getpid()));
  std::vector<char*> argv;
  std::string program = ZIB_TOOL_PROGRAM;
  argv.push_back(program.data());
  std::vector<std::string> copies(args);
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  Outcome outcome;
  const pid_t child = ::fork();
  if (child == 0) {
    const int devNull = ::open("/dev/null", O_WRONLY);
    const int errFile = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (devNull < 0 || errFile < 0) ::_exit(127);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(errFile, STDERR_FILENO);
    ::signal(SIGPIPE, SIG_IGN);
#if defined(ZIB_TEST_SANITIZED)
    (void)addressSpaceLimit;
#else
    if (addressSpaceLimit) {
      const auto bytes = static_cast<rlim_t>(*addressSpaceLimit);
      const rlimit space{bytes, bytes};
      ::setrlimit(RLIMIT_AS, &space);
    }
#endif
    if (fileSizeLimit) {
      // A write past the limit then fails with EFBIG instead of ending the process.
      if (!killedAtLimit) ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(*fileSizeLimit), static_cast<rlim_t>(*fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (child < 0) return outcome;
  siginfo_t exited{};
  while (::waitid(P_PID, static_cast<id_t>(child), &exited, WEXITED | WNOWAIT) < 0) {
  }
  outcome.bytesRead = readBytesOf(child);
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
  }
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  outcome.killed = WIFSIGNALED(status);
  outcome.peakResidentBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // KiB
  std::ifstream err(errPath, std::ios::binary);
  outcome.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  std::error_code ignored;
  std::filesystem::remove(errPath, ignored);
  return outcome;
}

bool makeNamedPipe(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

std::size_t readFromPipe(const std::filesystem::path& path, std::size_t count) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  std::vector<char> buffer(count);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(fd, buffer.data() + done, count - done);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return done;
}

bool runsCommandLines() { return true; }
int runCommandLine(const std::vector<std::string>& args) { return ToolProcess::run(args).exitCode; }

#else

#if defined(_WIN32) && defined(ZIB_TOOL_PROGRAM)
bool runsCommandLines() { return true; }

int runCommandLine(const std::vector<std::string>& args) {
  // Every argument quoted, for the child's runtime to split the line again (none here holds a
  // quote or ends in a backslash).
  std::vector<std::wstring> quoted;
  quoted.push_back(L"\"" + zib_tool::widePathOrFail(ZIB_TOOL_PROGRAM) + L"\"");
  for (const auto& arg : args) quoted.push_back(L"\"" + zib_tool::widePathOrFail(arg) + L"\"");
  std::vector<const wchar_t*> argv;
  for (const auto& arg : quoted) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const std::wstring program = zib_tool::widePathOrFail(ZIB_TOOL_PROGRAM);
  return static_cast<int>(_wspawnv(_P_WAIT, program.c_str(), argv.data()));
}
#else
bool runsCommandLines() { return false; }
int runCommandLine(const std::vector<std::string>&) { return -1; }
#endif

bool ToolProcess::supported() { return false; }
bool makeNamedPipe(const std::filesystem::path&) { return false; }
std::size_t readFromPipe(const std::filesystem::path&, std::size_t) { return 0; }
ToolProcess::Outcome ToolProcess::run(const std::vector<std::string>&, std::optional<std::uint64_t>,
                                      std::optional<std::uint64_t>, bool) {
  return {};
}

#endif

}  // namespace zib_test
