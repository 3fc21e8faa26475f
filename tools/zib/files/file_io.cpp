#include "zib/files/file_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <system_error>

#include "zib/files/output_file.h"
#include "zib/files/wide_path.h"
#include "zib/images/texture_image.h"
#include "zib/text/text_escape.h"
#include "zib/tool_error.h"

namespace zib_tool {

std::vector<std::uint8_t> readFileOrFail(const std::string& path, std::uint64_t maxFileBytes,
                                         std::uint64_t maxStreamBytes) {
  std::error_code error;
  const std::filesystem::path file = fsPath(path);
  const auto status = std::filesystem::status(file, error);
  if (!std::filesystem::exists(status)) fail(displayPath(path), "no such file");
  if (std::filesystem::is_directory(status)) fail(displayPath(path), "is a directory");
  const bool regular = std::filesystem::is_regular_file(status);
  std::uint64_t limit = maxStreamBytes;
  std::vector<std::uint8_t> bytes;
  if (regular) {
    const auto length = std::filesystem::file_size(file, error);
    if (!error && length > maxFileBytes) {
      fail(displayPath(path), "is larger than " + std::to_string(maxFileBytes) + " bytes");
    }
    if (!error) bytes.reserve(byteCount(length));
    limit = maxFileBytes;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) fail(displayPath(path), std::string("cannot be opened: ") + std::strerror(errno));
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (bytes.size() > limit) {
      fail(displayPath(path),
           regular ? "grew past " + std::to_string(limit) + " bytes while it was read"
                   : "gives more than " + std::to_string(limit) +
                         " bytes (not a regular file: save it to a file first)");
    }
  }
  if (in.bad()) fail(displayPath(path), "cannot be read");
  return bytes;
}

void writeFileOrFail(const std::string& path, const std::vector<std::uint8_t>& bytes,
                     std::ostream& standardOutput) {
  if (path == "-") {
    standardOutput.write(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<std::streamsize>(bytes.size()));
    standardOutput.flush();
    if (!standardOutput) fail("standard output", "cannot be written");
    return;
  }
  OutputFile out(path);
  out.write(bytes.data(), bytes.size());
  out.commit();
}

}  // namespace zib_tool
