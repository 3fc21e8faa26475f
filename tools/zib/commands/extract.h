#ifndef ZIB_TOOLS_ZIB_EXTRACT_H
#define ZIB_TOOLS_ZIB_EXTRACT_H

#include <cstdint>
#include <string>
#include <vector>

#include "zib/command.h"

namespace zib_tool {

extern const char kExtractHelp[];

// The relative path under which a level of the texture `name` is written: the name's '/'
// separated parts as folders, every byte that is unsafe in a file name (and '%') as %HH, a
// part that is empty, "." or ".." spelt with %2E, then ".levelN." and `extension`. Distinct
// names give distinct paths, and no path leaves the folder it is written into.
std::string levelFileName(const std::string& name, std::uint32_t level,
                          const std::string& extension);

// The same for a file of the whole texture: the escaped name, ".", `extension`.
std::string textureFileName(const std::string& name, const std::string& extension);

// zib extract BASE DIR [--png | --ktx2]: every level of every texture into a new folder DIR.
extern const Command kExtract;

struct ExtractOptions {
  std::string base;
  std::string target;  // the new folder, or an empty one
  bool png = false;    // levels as PNG images where their format can be shown
  bool ktx2 = false;   // one KTX2 file per texture
};

ExtractOptions parseExtract(const ParsedArgs& args);
int runExtract(const ExtractOptions& options, const Messages& messages, Console& console);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_EXTRACT_H
