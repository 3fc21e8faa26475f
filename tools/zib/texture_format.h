#ifndef ZIB_TOOLS_ZIB_TEXTURE_FORMAT_H
#define ZIB_TOOLS_ZIB_TEXTURE_FORMAT_H

#include <zib_api/zib_api.h>

#include <cstdint>
#include <string>

namespace zib_tool {

// How colour channels are encoded: sRGB (the usual encoding of pictures, decoded to linear
// light by the GPU on sampling) or linear (normal maps, heights, masks, data).
enum class ColourSpace { Linear, Srgb };

// What the tool knows of one TextureFormat: its name, how a level is laid out, its colour
// space, and its numbers in the DDS (DXGI) and KTX2 (Vulkan) containers (0: none).
struct FormatInfo {
  zib_api::TextureFormat format;
  const char* name;
  ColourSpace colour;
  std::uint32_t bytes;  // per pixel, or per 4 x 4 block when `blocks`
  bool blocks;
  std::uint32_t dxgi;
  std::uint32_t vkFormat;
  // The same layout in the other colour space, or FormatUnknown when there is none.
  zib_api::TextureFormat counterpart;
};

// The format's entry, or nullptr for a value no format has.
const FormatInfo* findFormat(std::uint32_t format);
const FormatInfo* findDxgiFormat(std::uint32_t dxgi);
const FormatInfo* findVkFormat(std::uint32_t vkFormat);

// "BC7_SRGB", "R8", ...; "unknown(N)" for a value no format has.
std::string formatName(std::uint32_t format);
// "sRGB" or "linear"; "unknown" for a value no format has.
std::string colourSpaceName(std::uint32_t format);
const char* colourSpaceName(ColourSpace colour);

// The format with the same layout in `colour`, or `format` itself when it has no variant.
zib_api::TextureFormat inColourSpace(zib_api::TextureFormat format, ColourSpace colour);

// The bytes of a level of width x height (a block format rounds up to whole blocks).
std::uint64_t levelByteCount(const FormatInfo& info, std::uint32_t width, std::uint32_t height);

// "DXGI_FORMAT_BC7_UNORM_SRGB (99)"; "DXGI format 200" for a number without a name.
std::string dxgiName(std::uint32_t dxgi);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_TEXTURE_FORMAT_H
