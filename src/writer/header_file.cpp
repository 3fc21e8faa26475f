#include "writer/header_file.h"

#include "format/header.h"
#include "format/output_archive.h"
#include "storage/whole_file.h"

namespace TextureCache {

bool writeHeaderFile(const std::wstring& path, CacheIndex& index,
                     std::vector<PackageRecord>& packageRecords, ImageInputTable& imageInputs) {
  OutputArchive archive(index);
  // The header is renamed into place only once it is whole and on stable storage; otherwise
  // a power loss could leave a complete-looking name over missing bytes.
  return writeHeader(archive, index, packageRecords, imageInputs) &&
         writeWholeFile(path, archive.bytes(), archive.size());
}

}  // namespace TextureCache
