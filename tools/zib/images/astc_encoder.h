#ifndef ZIB_TOOLS_ZIB_ASTC_ENCODER_H
#define ZIB_TOOLS_ZIB_ASTC_ENCODER_H

#include <zib_api/zib_api.h>

#include "zib/images/block_encoder.h"

namespace zib_tool {

// The encoder of every ASTC format, linear or sRGB, through libastcenc at its medium preset,
// a large level split over the threads by rows of blocks; nullptr when this build has no ASTC
// codec.
const BlockEncoder* astcEncoder();

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_ASTC_ENCODER_H
