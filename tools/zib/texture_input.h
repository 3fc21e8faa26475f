#ifndef ZIB_TOOLS_ZIB_TEXTURE_INPUT_H
#define ZIB_TOOLS_ZIB_TEXTURE_INPUT_H

#include <string>

#include "zib/texture_image.h"

namespace zib_tool {

// One input file of `zib pack`, recognised by its signature: a DDS file with its levels as
// stored, or a PNG decoded to RGBA8 with a box-filtered chain down to 1 x 1. A ToolError
// names the file and the problem otherwise.
TextureImage loadTextureInput(const std::string& path);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_TEXTURE_INPUT_H
