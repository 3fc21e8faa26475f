#include "zib/files/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "zib/files/wide_path.h"
#include "zib/text/hex.h"
#include "zib/text/text_escape.h"
#include "zib/tool_error.h"

namespace zib_tool {
namespace {

namespace fs = std::filesystem;

std::string reason(int error) { return std::strerror(error); }

}  // namespace

std::string temporaryNameBeside(const std::string& target, std::uint32_t salt) {
  const fs::path path = fsPath(target);
  // Built by appending: GCC 12 warns falsely about a literal + a temporary string.
  std::string name = ".";
  name += toolPath(path.filename());
  name += '.';
  name += hexDigits(salt, 8);
  name += ".partial";
  return toolPath(path.parent_path() / fsPath(name));
}

OutputFile::OutputFile(std::string path) : target(std::move(path)) {
  std::error_code error;
  // The file a symbolic link names is replaced, not the link.
  fs::path resolved = fs::weakly_canonical(fsPath(target), error);
  if (error) resolved = fsPath(target);
  const fs::file_status status = fs::status(resolved, error);
  if (fs::is_directory(status)) fail(displayPath(target), "is a directory");
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    file = openFile(target, "wb");
    if (file == nullptr) {
      fail(displayPath(target), "cannot be opened for writing: " + reason(errno));
    }
    return;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 64 && file == nullptr; ++attempt) {
    temporary = temporaryNameBeside(toolPath(resolved), random());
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
    fs::permissions(fsPath(temporary), status.permissions(), error);
  }
  target = toolPath(resolved);
}

OutputFile::~OutputFile() {
  if (file != nullptr) std::fclose(file);
  if (!committed && !temporary.empty()) {
    std::error_code ignored;
    fs::remove(fsPath(temporary), ignored);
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
  fs::rename(fsPath(temporary), fsPath(target), error);
  if (error) fail(displayPath(target), "cannot be replaced: " + error.message());
  committed = true;
}

}  // namespace zib_tool
