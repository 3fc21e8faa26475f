#ifndef ZIB_TOOLS_ZIB_TEXTURE_INPUT_H
#define ZIB_TOOLS_ZIB_TEXTURE_INPUT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zib/images/png_io.h"
#include "zib/images/texture_image.h"

namespace zib_tool {

// How `zib pack` reads its image files.
struct InputOptions {
  PngLimits png;
  bool keep16 = false;                // 16-bit PNGs as RGBA16
  std::optional<ColourSpace> colour;  // --srgb / --linear: overrides what the file says
};

// The most bytes read from an input that is not a regular file (a pipe, a device).
constexpr std::uint64_t kMaxStreamedInputBytes = std::uint64_t{256} << 20;

// One input file of `zib pack`, recognised by its signature: a DDS file with its levels as
// stored, or a PNG decoded to RGBA8 (RGBA8_SRGB when sRGB) with a box-filtered chain down to
// 1 x 1. A ToolError names the file and the problem otherwise.
std::vector<InputTexture> loadTextureInput(const std::string& path, const InputOptions& options);

// The single texture of a 2D input with the default options.
TextureImage loadTextureInput(const std::string& path);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_TEXTURE_INPUT_H
