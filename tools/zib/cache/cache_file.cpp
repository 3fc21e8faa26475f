#include "zib/cache/cache_file.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "format/full_header.h"
#include "format/header.h"
#include "format/input_archive.h"
#include "storage/whole_file.h"
#include "zib/files/wide_path.h"
#include "zib/text/text_escape.h"
#include "zib/tool_error.h"

namespace zib_tool {

using TextureCache::DeserializationError;
using TextureCache::InputArchive;

CacheHeader::CacheHeader(const std::string& basePath)
    : base(basePath), index(cacheBaseOrFail(basePath), 0, 1) {}

std::wstring cacheBaseOrFail(const std::string& base) {
  std::wstring wide = widePathOrFail(base);
  if (!fsPath(base).has_filename()) {
    fail(displayPath(base),
         "names a folder, not a cache: a cache is named by the base of its files, FOLDER/NAME");
  }
  return wide;
}

void requireCacheFolder(const std::string& base) {
  cacheBaseOrFail(base);
  const std::filesystem::path folder = fsPath(base).parent_path();
  if (folder.empty()) return;  // the current folder
  std::error_code error;
  const auto status = std::filesystem::status(folder, error);
  if (!std::filesystem::exists(status)) {
    fail(displayPath(toolPath(folder)), "no such folder for the cache " + displayPath(base));
  }
  if (!std::filesystem::is_directory(status)) {
    fail(displayPath(toolPath(folder)),
         "is not a folder, so the cache " + displayPath(base) + " cannot be made there");
  }
}

void loadCacheHeader(CacheHeader& header) {
  const std::string name = headerFileName(header.base);
  std::error_code error;
  const auto status = std::filesystem::status(fsPath(name), error);
  if (!std::filesystem::exists(status)) {
    fail(displayPath(name), "no such cache (the header file is missing)");
  }
  if (!std::filesystem::is_regular_file(status)) fail(displayPath(name), "not a regular file");

  header.state = HeaderState::Malformed;
  header.packageRecords.clear();
  header.imageInputs.clear();
  header.index.textures.clear();
  header.index.names.clear();
  header.fileBytes = 0;
  header.parsedBytes = 0;
  if (std::filesystem::file_size(fsPath(name), error) == 0 && !error) return;  // parses as nothing

  std::unique_ptr<TextureCache::ByteBuffer> bytes =
      TextureCache::readWholeFile(header.index.headerPath);
  if (bytes == nullptr) fail(displayPath(name), "cannot be read");
  header.fileBytes = bytes->size();

  try {
    InputArchive archive(bytes->data(), bytes->size());
    TextureCache::readFullHeader(archive, header.index, header.packageRecords, header.imageInputs);
    header.parsedBytes = archive.position();
    header.state = HeaderState::Complete;
    return;
  } catch (const DeserializationError&) {
    header.packageRecords.clear();
    header.imageInputs.clear();
  }
  // What a reader would still see: the sections before the package table.
  try {
    InputArchive archive(bytes->data(), bytes->size());
    TextureCache::readHeader(archive, header.index);
    header.parsedBytes = archive.position();
    header.state = HeaderState::ReaderPart;
  } catch (const DeserializationError&) {
    header.index.textures.clear();
    header.index.names.clear();
  }
}

}  // namespace zib_tool
