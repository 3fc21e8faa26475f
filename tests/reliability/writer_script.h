#ifndef ZIB_TESTS_RELIABILITY_WRITER_SCRIPT_H
#define ZIB_TESTS_RELIABILITY_WRITER_SCRIPT_H

#include <cstdint>
#include <string>
#include <vector>

#include "reliability/cache_model.h"

namespace zib_test {

// One call a host makes on a Writer.
struct WriterCall {
  enum Kind { Package, Instance, ImageInput, Texture } kind = Package;
  std::string name;
  std::string instance;  // Instance: its package is `package`; Texture: the links
  std::string package;
  Bytes data;               // Package, ImageInput; Instance: the text
  std::string text;         // Instance: the same text as the C string the host passes
  bool hasData = true;      // ImageInput without data
  std::uint32_t width = 0;  // Texture
  std::uint32_t height = 0;
  std::uint32_t tag = 0;
  std::vector<std::uint32_t> levelSizes;
};

enum class CallOutcome : std::uint8_t { NotRun, Accepted, Refused, Threw };

// A host session that reaches every path of the writer: instances and textures before and
// after their packages, orphans resolved and left over, duplicates, an instance too short
// to compress, image inputs with and without data. `size` scales the blobs (1: a few KiB).
std::vector<WriterCall> writerScript(std::uint8_t seed, std::uint32_t size = 1);

// Runs the calls on a Writer at basePath and destroys it, each library call inside a
// CountdownScope, and puts each call's outcome into `outcomes` (sized by the caller, so that
// nothing is allocated here between the calls and a countdown sees only the library).
// std::bad_alloc from a call or the constructor is caught; after a throwing constructor
// nothing more runs. The destructor commits and must let nothing out.
void runWriter(const std::wstring& basePath, const std::vector<WriterCall>& calls,
               std::vector<CallOutcome>& outcomes);

// Checks the cache on disk at basePath against the accepted calls: every section parses,
// the tables hold exactly what was accepted, and every entry points at written bytes that
// are the package, the instance text or the image input they stand for. With `complete`,
// also that nothing was left out. Empty when it holds; otherwise what is wrong.
std::string checkWriterCache(const std::wstring& basePath, const std::vector<WriterCall>& calls,
                             const std::vector<CallOutcome>& outcomes, bool complete);

// Which cache a run left at basePath.
enum class Left { None, Previous, New };
Left whatIsLeft(const std::wstring& basePath, const FileMap& previous);
const char* leftName(Left left);

// What a fault may leave at basePath: no header, exactly the previous cache (header and
// every data file unchanged), or a writer cache that checkWriterCache accepts.
std::string checkAfterFault(const std::wstring& basePath, const FileMap& previous,
                            const std::vector<WriterCall>& calls,
                            const std::vector<CallOutcome>& outcomes);

}  // namespace zib_test

#endif  // ZIB_TESTS_RELIABILITY_WRITER_SCRIPT_H
