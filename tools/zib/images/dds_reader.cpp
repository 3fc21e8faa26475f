#include "zib/images/dds_reader.h"

#include <algorithm>
#include <optional>

#include "zib/images/texture_format.h"

namespace zib_tool {
namespace {

using zib_api::TextureFormat;

constexpr std::uint32_t kHeaderSize = 124;
constexpr std::uint32_t kPixelFormatSize = 32;
constexpr std::uint32_t kDx10HeaderSize = 20;

// Header flags, pixel-format flags and caps as DDS files write them.
constexpr std::uint32_t kFlagMipMapCount = 0x20000;
constexpr std::uint32_t kFlagDepth = 0x800000;
constexpr std::uint32_t kPixelAlpha = 0x2;
constexpr std::uint32_t kPixelFourCC = 0x4;
constexpr std::uint32_t kPixelRgb = 0x40;
constexpr std::uint32_t kPixelLuminance = 0x20000;
constexpr std::uint32_t kCaps2CubeMap = 0x200;
constexpr std::uint32_t kCaps2FirstFace = 0x400;  // +X; the five others follow bit by bit
constexpr std::uint32_t kCaps2Volume = 0x200000;
constexpr std::uint32_t kDx10Texture2D = 3;
constexpr std::uint32_t kDx10MiscCube = 0x4;
// Direct3D's own limit on array layers; far beyond what an asset holds.
constexpr std::uint32_t kMaxLayers = 2048;

constexpr std::uint32_t fourCC(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[0])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[3])) << 24;
}

// A pixel format of the file: the format it becomes, and whether its bytes are BGR triples
// to be turned into RGB.
struct Source {
  TextureFormat format = zib_api::FormatUnknown;
  bool bgr24 = false;
};

TextureFormat fromFourCC(std::uint32_t code) {
  switch (code) {
    case fourCC("DXT1"):
      return zib_api::FormatBC1;
    case fourCC("DXT2"):
    case fourCC("DXT3"):
      return zib_api::FormatBC2;
    case fourCC("DXT4"):
    case fourCC("DXT5"):
      return zib_api::FormatBC3;
    case fourCC("ATI1"):
    case fourCC("BC4U"):
      return zib_api::FormatBC4;
    case fourCC("BC4S"):
      return zib_api::FormatBC4Snorm;
    case fourCC("ATI2"):
    case fourCC("BC5U"):
      return zib_api::FormatBC5;
    case fourCC("BC5S"):
      return zib_api::FormatBC5Snorm;
    // Older writers put a numeric format code where the four characters go.
    case 36:
      return zib_api::FormatRGBA16;
    case 111:
      return zib_api::FormatR16F;
    case 112:
      return zib_api::FormatRG16F;
    case 113:
      return zib_api::FormatRGBA16F;
    case 114:
      return zib_api::FormatR32F;
    case 115:
      return zib_api::FormatRG32F;
    case 116:
      return zib_api::FormatRGBA32F;
    default:
      return zib_api::FormatUnknown;
  }
}

struct Masks {
  std::uint32_t flags, bits, red, green, blue, alpha;
  bool operator==(const Masks&) const = default;
};

// The masks a file declares for a plain layout of unsigned normalised channels in at most 32
// bits: RGB-flagged, or alpha-flagged when it carries alpha alone. Empty for other layouts.
std::optional<Masks> declaredMasks(const PixelLayout& layout) {
  if (layout.encoding != Encoding::Unorm) return std::nullopt;
  std::uint32_t rgba[4] = {};
  std::uint32_t end = 0;
  for (std::uint32_t i = 0; i < layout.count; ++i) {
    const ChannelBits& bits = layout.channels[i];
    end = bits.offset + bits.length;
    if (end > 32) return std::nullopt;
    if (bits.channel == Channel::Padding) continue;
    rgba[static_cast<std::size_t>(bits.channel)] =
        static_cast<std::uint32_t>((std::uint64_t{1} << bits.length) - 1) << bits.offset;
  }
  const std::uint32_t flags = (rgba[0] | rgba[1] | rgba[2]) != 0 ? kPixelRgb : kPixelAlpha;
  return Masks{flags, end, rgba[0], rgba[1], rgba[2], rgba[3]};
}

// Uncompressed layouts one of our formats lays out exactly, and what writers declare for
// layouts none of them names: BGR24, luminance with or without alpha.
// The alpha-pixels flag is not compared: writers disagree on it, the alpha mask says it.
Source fromMasks(const Masks& masks) {
  for (const PixelLayout& layout : pixelLayouts()) {
    if (declaredMasks(layout) == masks) return {layout.format};
  }
  constexpr std::uint32_t lum = kPixelLuminance;
  const struct {
    Masks masks;
    Source source;
  } aliases[] = {
      {{kPixelRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0}, {zib_api::FormatRGB8, true}},
      {{lum, 8, 0xFF, 0, 0, 0}, {zib_api::FormatR8}},
      {{lum, 16, 0xFFFF, 0, 0, 0}, {zib_api::FormatR16}},
      {{lum, 16, 0xFF, 0, 0, 0xFF00}, {zib_api::FormatRG8}},
  };
  for (const auto& alias : aliases) {
    if (alias.masks == masks) return alias.source;
  }
  return {};
}

std::uint32_t readU32(const std::vector<std::uint8_t>& file, std::size_t at) {
  return static_cast<std::uint32_t>(file[at]) | static_cast<std::uint32_t>(file[at + 1]) << 8 |
         static_cast<std::uint32_t>(file[at + 2]) << 16 |
         static_cast<std::uint32_t>(file[at + 3]) << 24;
}

std::string hex(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

std::string describeFourCC(std::uint32_t code) {
  std::string text;
  for (int shift = 0; shift < 32; shift += 8) {
    const auto c = static_cast<char>((code >> shift) & 0xFF);
    if (c < 0x20 || c > 0x7E) return std::to_string(code);
    text += c;
  }
  return "'" + text + "'";
}

void bgrToRgb(std::vector<std::uint8_t>& level) {
  for (std::size_t i = 0; i + 2 < level.size(); i += 3) std::swap(level[i], level[i + 2]);
}

}  // namespace

bool decodeDds(const std::vector<std::uint8_t>& file, std::vector<InputTexture>& textures,
               std::string& problem) {
  const auto refuse = [&problem](std::string why) {
    problem = std::move(why);
    return false;
  };
  textures.clear();
  if (file.size() < 4 || readU32(file, 0) != fourCC("DDS ")) {
    return refuse("not a DDS file (no 'DDS ' signature)");
  }
  if (file.size() < 4 + kHeaderSize) return refuse("malformed DDS: the header is cut short");
  const std::size_t h = 4;  // the header follows the signature
  if (readU32(file, h) != kHeaderSize || readU32(file, h + 72) != kPixelFormatSize) {
    return refuse("malformed DDS: wrong header size");
  }
  const std::uint32_t flags = readU32(file, h + 4);
  const std::uint32_t height = readU32(file, h + 8);
  const std::uint32_t width = readU32(file, h + 12);
  const std::uint32_t depth = readU32(file, h + 20);
  const std::uint32_t mipMapCount = readU32(file, h + 24);
  const std::uint32_t pixelFlags = readU32(file, h + 76);
  const std::uint32_t code = readU32(file, h + 80);
  const Masks masks{pixelFlags & (kPixelRgb | kPixelLuminance | kPixelAlpha),
                    readU32(file, h + 84),
                    readU32(file, h + 88),
                    readU32(file, h + 92),
                    readU32(file, h + 96),
                    readU32(file, h + 100)};
  const std::uint32_t caps2 = readU32(file, h + 108);

  if ((caps2 & kCaps2Volume) != 0 || ((flags & kFlagDepth) != 0 && depth > 1)) {
    return refuse("volume textures are not supported");
  }
  // Faces of a cube map, by name; a legacy file may hold only some of them.
  std::vector<int> faces;
  if ((caps2 & kCaps2CubeMap) != 0) {
    for (int face = 0; face < 6; ++face) {
      if ((caps2 & (kCaps2FirstFace << face)) != 0) faces.push_back(face);
    }
    if (faces.empty()) return refuse("malformed DDS: a cube map without faces");
  }
  std::uint32_t layers = 0;  // 0: not an array

  std::size_t dataStart = 4 + kHeaderSize;
  Source source;
  if ((pixelFlags & kPixelFourCC) != 0 && code == fourCC("DX10")) {
    if (file.size() < dataStart + kDx10HeaderSize) {
      return refuse("malformed DDS: the DX10 header is cut short");
    }
    const std::uint32_t dxgi = readU32(file, dataStart);
    const std::uint32_t dimension = readU32(file, dataStart + 4);
    const std::uint32_t misc = readU32(file, dataStart + 8);
    const std::uint32_t arraySize = readU32(file, dataStart + 12);
    dataStart += kDx10HeaderSize;
    if (dimension != kDx10Texture2D) {
      return refuse(dimension == 4 ? "volume textures are not supported" : "not a 2D texture");
    }
    faces.clear();
    if ((misc & kDx10MiscCube) != 0) faces = {0, 1, 2, 3, 4, 5};
    if (arraySize == 0 || arraySize > kMaxLayers) {
      return refuse("malformed DDS: an array of " + std::to_string(arraySize) + " layers");
    }
    if (arraySize > 1) layers = arraySize;
    const FormatInfo* info = findDxgiFormat(dxgi);
    if (info == nullptr) return refuse("unsupported DDS pixel format " + dxgiName(dxgi));
    source.format = info->format;
  } else if ((pixelFlags & kPixelFourCC) != 0) {
    source.format = fromFourCC(code);
    if (source.format == zib_api::FormatUnknown) {
      return refuse("unsupported DDS pixel format (four-character code " + describeFourCC(code) +
                    ")");
    }
  } else if ((pixelFlags & (kPixelRgb | kPixelLuminance | kPixelAlpha)) != 0) {
    source = fromMasks(masks);
    if (source.format == zib_api::FormatUnknown) {
      return refuse("unsupported DDS pixel format (" + std::to_string(masks.bits) +
                    " bits, masks " + hex(masks.red) + " " + hex(masks.green) + " " +
                    hex(masks.blue) + " " + hex(masks.alpha) + ")");
    }
  } else {
    return refuse("unsupported DDS pixel format (flags " + hex(pixelFlags) + ")");
  }
  const FormatInfo& layout = *findFormat(source.format);

  if (width == 0 || height == 0) return refuse("malformed DDS: a side of 0 pixels");
  if (width > 0xFFFF || height > 0xFFFF) {
    return refuse("a texture of " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels; the largest side a texture can have is 65535");
  }
  if (!faces.empty() && width != height) {
    return refuse("malformed DDS: a cube map of " + std::to_string(width) + " x " +
                  std::to_string(height) + " pixels");
  }
  std::uint32_t longestChain = 1;
  while ((std::max(width, height) >> longestChain) != 0) ++longestChain;
  const std::uint32_t levelCount =
      (flags & kFlagMipMapCount) != 0 && mipMapCount != 0 ? mipMapCount : 1;
  if (levelCount > longestChain) {
    return refuse("malformed DDS: " + std::to_string(levelCount) + " mip levels for a " +
                  std::to_string(width) + " x " + std::to_string(height) + " texture");
  }
  std::vector<std::uint64_t> levelSizes;
  for (std::uint32_t level = 0; level < levelCount; ++level) {
    levelSizes.push_back(
        levelByteCount(layout, levelDimension(width, level), levelDimension(height, level)));
    if (levelSizes.back() > 0xFFFFFFFFu)
      return refuse("a mip level is too large for a cache level");
  }
  const std::size_t faceCount = std::max<std::size_t>(faces.size(), 1);
  const std::uint64_t surfaceCount = std::uint64_t{std::max<std::uint32_t>(layers, 1)} * faceCount;
  // Every surface is there before any is copied.
  std::uint64_t offset = dataStart;
  for (std::uint64_t surface = 0; surface < surfaceCount; ++surface) {
    for (std::uint32_t level = 0; level < levelCount; ++level) {
      if (levelSizes[level] > file.size() - offset) {
        return refuse("malformed DDS: the file ends inside mip level " + std::to_string(level) +
                      (surfaceCount > 1 ? " of surface " + std::to_string(surface) : ""));
      }
      offset += levelSizes[level];
    }
  }

  offset = dataStart;
  for (std::uint64_t surface = 0; surface < surfaceCount; ++surface) {
    InputTexture texture;
    texture.suffix =
        surfaceSuffix(layers > 0, static_cast<std::uint32_t>(surface / faceCount),
                      faces.empty() ? -1 : faces[static_cast<std::size_t>(surface % faceCount)]);
    texture.image.format = source.format;
    texture.image.width = width;
    texture.image.height = height;
    for (std::uint32_t level = 0; level < levelCount; ++level) {
      const auto begin = file.begin() + static_cast<std::ptrdiff_t>(offset);
      texture.image.levels.emplace_back(begin,
                                        begin + static_cast<std::ptrdiff_t>(levelSizes[level]));
      if (source.bgr24) bgrToRgb(texture.image.levels.back());
      offset += levelSizes[level];
    }
    textures.push_back(std::move(texture));
  }
  return true;
}

bool decodeDds(const std::vector<std::uint8_t>& file, TextureImage& texture, std::string& problem) {
  std::vector<InputTexture> textures;
  if (!decodeDds(file, textures, problem)) return false;
  if (textures.size() != 1 || !textures.front().suffix.empty()) {
    problem = "holds " + std::to_string(textures.size()) + " textures (a cube map or an array)";
    return false;
  }
  texture = std::move(textures.front().image);
  return true;
}

}  // namespace zib_tool
