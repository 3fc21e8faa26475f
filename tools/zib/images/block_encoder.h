#ifndef ZIB_TOOLS_ZIB_BLOCK_ENCODER_H
#define ZIB_TOOLS_ZIB_BLOCK_ENCODER_H

#include <zib_api/zib_api.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zib/images/texture_format.h"

namespace zib_tool {

// Turns levels of 8-bit RGBA pixels (rows packed, width x height) into the blocks of one
// compressed format. The same pixels give the same bytes whatever `threads` is.
class BlockEncoder {
 public:
  virtual ~BlockEncoder() = default;
  // `format` is the variant the blocks are made for (its colour space is how the pixels'
  // colour samples encode light); `threads` may share the work of a large level. Throws
  // std::bad_alloc when memory runs out.
  virtual std::vector<std::uint8_t> encode(const std::uint8_t* rgba, std::uint32_t width,
                                           std::uint32_t height, zib_api::TextureFormat format,
                                           unsigned threads) const = 0;
};

// A name `zib pack --format` takes and the format it gives: the sRGB variant for sRGB inputs
// where the format has one.
struct OutputFormat {
  const char* name;               // "bc1"
  zib_api::TextureFormat linear;  // for linear inputs
  zib_api::TextureFormat srgb;    // for sRGB inputs; `linear` when the format has no variant
  // The encoder, or nullptr when this build has none; `lacking` then says what it lacks.
  const BlockEncoder* encoder;
  const char* lacking;
};

// What a build without libsquish says it lacks, where BC1 to BC5 are asked of it.
inline constexpr char kBuildWithoutSquish[] =
    "this build of zib has no libsquish (built with ZIB_TOOL_SQUISH=OFF, or without "
    "libsquish-dev)";

// Every name `--format` takes, in the order the help lists them.
std::span<const OutputFormat> outputFormats();

// The entry of `name`, or nullptr for a name no entry has.
const OutputFormat* findOutputFormat(const std::string& name);

// Every name `--format` takes, in the order the help lists them.
std::vector<std::string> outputFormatChoices();

// "bc1, bc3, bc4 or bc5": the names `--format` takes, for a message.
std::string outputFormatNames();

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_BLOCK_ENCODER_H
