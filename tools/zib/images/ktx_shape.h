#ifndef ZIB_TOOLS_ZIB_KTX_SHAPE_H
#define ZIB_TOOLS_ZIB_KTX_SHAPE_H

#include <cstdint>
#include <string>
#include <vector>

#include "zib/images/texture_image.h"

namespace zib_tool {

// The 2D surfaces a KTX or KTX2 header declares: `height` and `levels` at least 1 (a height of
// 0 is a 1D texture, a level count of 0 asks for level 0 alone); no `layers` is no array.
struct KtxShape {
  std::uint32_t width, height, faces, layers, levels;
};

// The shape against what a cache texture can be, refused with a reason that `container`
// ("KTX", "KTX2") opens: a width of 0, a side over 65535, other than 1 or 6 faces, an oblong
// cube, too many layers, more than `maxPixels` pixels over all surfaces of level 0, or more
// levels than the size halves to.
bool checkKtxShape(const KtxShape& shape, const std::string& container, std::uint64_t maxPixels,
                   std::string& problem);

// One texture without levels per surface, layer by layer and face by face, named as DDS
// surfaces are (surfaceSuffix).
std::vector<InputTexture> ktxSurfaces(const KtxShape& shape, zib_api::TextureFormat format);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_KTX_SHAPE_H
