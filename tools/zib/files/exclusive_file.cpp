// The tool's exclusive file creation: an OS call, kept apart like the library's platform layer.
#include <cstdio>
#include <string>

#include "zib/files/output_file.h"
#include "zib/files/wide_path.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zib_tool {

std::FILE* createNewFile(const std::string& path) {
#if defined(_WIN32)
  const std::wstring wide = widePathOrFail(path);
  const int fd =
      _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    _close(fd);
    _wunlink(wide.c_str());
  }
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    ::unlink(path.c_str());
  }
#endif
  return file;
}

}  // namespace zib_tool
