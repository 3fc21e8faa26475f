#include "zib/files/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "zib/text/hex.h"
#include "zib/text/text_escape.h"
#include "zib/tool_error.h"

namespace zib_tool {
namespace {

namespace fs = std::filesystem;

std::string reason(int error) { return std::strerror(error); }

}  // namespace

std::string temporaryNameBeside(const std::string& target, std::uint32_t salt) {
  const fs::path path(target);
  // Built by appending: GCC 12 warns falsely about a literal + a temporary string.
  std::string name = ".";
  name += path.filename().string();
  name += '.';
  name += hexDigits(salt, 8);
  name += ".partial";
  return (path.parent_path() / name).string();
}

OutputFile::OutputFile(std::string path) : target(std::move(path)) {
  std::error_code error;
  // The file a symbolic link names is replaced, not the link.
  fs::path resolved = fs::weakly_canonical(target, error);
  if (error) resolved = target;
  const fs::file_status status = fs::status(resolved, error);
  if (fs::is_directory(status)) fail(displayPath(target), "is a directory");
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    file = std::fopen(target.c_str(), "wb");
    if (file == nullptr) {
      fail(displayPath(target), "cannot be opened for writing: " + reason(errno));
    }
    return;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 64 && file == nullptr; ++attempt) {
    temporary = temporaryNameBeside(resolved.string(), random());
    file = createNewFile(temporary);
    if (file == nullptr && errno != EEXIST) {
      const int cause = errno;
      temporary.clear();
      fail(displayPath(target), "cannot be created: " + reason(cause));
    }
  }
  if (file == nullptr) {
    temporary.clear();
    fail(displayPath(target), "cannot be created: no free temporary name beside it");
  }
  if (fs::exists(status)) {
    // A replaced file keeps who may read it.
    fs::permissions(temporary, status.permissions(), error);
  }
  target = resolved.string();
}

OutputFile::~OutputFile() {
  if (file != nullptr) std::fclose(file);
  if (!committed && !temporary.empty()) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
  }
}

void OutputFile::write(const void* data, std::size_t size) {
  if (size != 0 && std::fwrite(data, 1, size, file) != size) {
    fail(displayPath(target), "cannot be written: " + reason(errno));
  }
}

void OutputFile::commit() {
  const bool flushed = std::fflush(file) == 0;
  const int cause = errno;
  const bool closed = std::fclose(file) == 0;
  file = nullptr;
  if (!flushed || !closed) {
    fail(displayPath(target), "cannot be written: " + reason(flushed ? errno : cause));
  }
  if (temporary.empty()) {
    committed = true;
    return;
  }
  std::error_code error;
  fs::rename(temporary, target, error);
  if (error) fail(displayPath(target), "cannot be replaced: " + error.message());
  committed = true;
}

}  // namespace zib_tool
