#ifndef ZIB_TOOLS_ZIB_DDS_READER_H
#define ZIB_TOOLS_ZIB_DDS_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "zib/texture_image.h"

namespace zib_tool {

// A 2D DDS texture with its levels as the file stores them. The pixel format (legacy masks,
// a four-character code, or a DX10 DXGI format) is mapped onto a TextureFormat; formats the
// cache has no value for, cube maps, volumes and arrays are refused. False with a reason in
// `problem`.
bool decodeDds(const std::vector<std::uint8_t>& file, TextureImage& texture, std::string& problem);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_DDS_READER_H
