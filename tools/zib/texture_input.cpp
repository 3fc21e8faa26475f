#include "zib/texture_input.h"

#include <cstring>
#include <utility>

#include "zib/dds_reader.h"
#include "zib/file_io.h"
#include "zib/mip_chain.h"
#include "zib/png_io.h"
#include "zib/tool_error.h"

namespace zib_tool {
namespace {

constexpr std::uint32_t kMaxTextureSide = 0xFFFF;  // a texture entry keeps 16-bit sides
constexpr std::uint32_t kRgbaChannels = 4;

bool startsWith(const std::vector<std::uint8_t>& bytes, const char* signature) {
  const std::size_t length = std::strlen(signature);
  return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

}  // namespace

TextureImage loadTextureInput(const std::string& path) {
  const std::vector<std::uint8_t> file = readFileOrFail(path);
  TextureImage texture;
  std::string problem;
  if (startsWith(file, "DDS ")) {
    if (!decodeDds(file, texture, problem)) fail(path, problem);
    return texture;
  }
  if (startsWith(file, "\x89PNG")) {
    PixelImage image;
    if (!decodePng(file, kMaxTextureSide, image, problem)) fail(path, problem);
    texture.format = zib_api::FormatRGBA8;
    texture.width = image.width;
    texture.height = image.height;
    texture.levels = buildMipChain(std::move(image), kRgbaChannels);
    return texture;
  }
  fail(path, "neither a DDS nor a PNG file");
}

}  // namespace zib_tool
