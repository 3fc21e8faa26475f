#ifndef ZIB_TOOLS_ZIB_GET_H
#define ZIB_TOOLS_ZIB_GET_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/cache_index.h"
#include "reader/level_choice.h"
#include "zib/command.h"
#include "zib/images/texture_image.h"

namespace zib_tool {

extern const char kGetHelp[];

// The level a reader serves for a request of width x height: the library's own rule.
using TextureCache::levelForRequest;

// zib get BASE NAME (WIDTH HEIGHT | --level N) -o FILE [--png]: one level through the public
// Reader, written as it is or as a PNG.
extern const Command kGet;

struct GetOptions {
  std::string base;
  std::string name;
  std::string output;     // a file, or "-" for standard output
  bool byNumber = false;  // --level N rather than WIDTH HEIGHT
  // Read as numbers once the texture is found, so that a missing cache or texture is what a
  // command line wrong in both ways is told first.
  std::string level;
  std::string width;
  std::string height;
  bool png = false;
  bool ktx2 = false;
};

GetOptions parseGet(const ParsedArgs& args);
int runGet(const GetOptions& options, const Messages& messages, Console& console);

// A KTX2 file of the texture, or a ToolError naming `subject`.
std::vector<std::uint8_t> textureKtx2(const TextureImage& texture, const std::string& subject);

// A PNG of level `level` of a texture (levelToRgba) into `file`; empty when it could be
// made, otherwise why not.
std::optional<std::string> pngOfLevel(const TextureCache::TextureEntry& entry, std::uint32_t level,
                                      const std::vector<std::uint8_t>& bytes,
                                      std::vector<std::uint8_t>& file);

// pngOfLevel, or a ToolError naming `subject`.
std::vector<std::uint8_t> levelPng(const TextureCache::TextureEntry& entry, std::uint32_t level,
                                   const std::vector<std::uint8_t>& bytes,
                                   const std::string& subject);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_GET_H
