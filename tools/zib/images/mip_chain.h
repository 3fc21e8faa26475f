#ifndef ZIB_TOOLS_ZIB_MIP_CHAIN_H
#define ZIB_TOOLS_ZIB_MIP_CHAIN_H

#include <cstdint>
#include <vector>

#include "zib/images/png_io.h"

namespace zib_tool {

// The full halving chain of an image with `channels` samples per pixel, level 0 (the
// image itself) first and 1 x 1 last. Each level is a box filter of the one before: every
// pixel averages the source pixels its area covers, so odd sizes lose no row or column.
std::vector<std::vector<std::uint8_t>> buildMipChain(PixelImage level0, std::uint32_t channels);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_MIP_CHAIN_H
