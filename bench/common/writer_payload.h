// What a host hands a Writer: packages of a few KiB, each with instances whose data is a
// few thousand bytes of named parameters, and one texture description per instance.
#ifndef ZIB_BENCH_COMMON_WRITER_PAYLOAD_H
#define ZIB_BENCH_COMMON_WRITER_PAYLOAD_H

#include <zib_api/zib_api.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zib_bench {

struct WriterPayload {
  std::vector<std::string> packageNames;
  std::vector<std::vector<char>> archives;
  std::vector<std::vector<std::string>> instanceNames;  // per package
  std::vector<std::vector<std::string>> instances;      // per package, NUL-free text
  std::uint64_t archiveBytes = 0;
  std::uint64_t instanceBytes = 0;

  static WriterPayload make(std::uint32_t packages, std::uint32_t instancesPerPackage);
  // A new Writer at basePath holding everything; destroying it commits.
  std::unique_ptr<zib_api::Writer> fill(const std::wstring& basePath) const;
};

}  // namespace zib_bench

#endif  // ZIB_BENCH_COMMON_WRITER_PAYLOAD_H
