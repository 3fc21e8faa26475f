#include "zib/dds_reader.h"

#include <algorithm>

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
constexpr std::uint32_t kCaps2Volume = 0x200000;
constexpr std::uint32_t kDx10Texture2D = 3;
constexpr std::uint32_t kDx10MiscCube = 0x4;

constexpr std::uint32_t fourCC(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[0])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[3])) << 24;
}

// How a format lays out a level: bytes per pixel, or bytes per 4 x 4 block.
struct Layout {
  TextureFormat format = zib_api::FormatUnknown;
  std::uint32_t bytes = 0;
  bool blocks = false;
};

Layout pixels(TextureFormat format, std::uint32_t bytesPerPixel) {
  return {format, bytesPerPixel, false};
}
Layout blocks(TextureFormat format, std::uint32_t bytesPerBlock) {
  return {format, bytesPerBlock, true};
}

Layout fromFourCC(std::uint32_t code) {
  switch (code) {
    case fourCC("DXT1"):
      return blocks(zib_api::FormatBC1, 8);
    case fourCC("DXT2"):
    case fourCC("DXT3"):
      return blocks(zib_api::FormatBC2, 16);
    case fourCC("DXT4"):
    case fourCC("DXT5"):
      return blocks(zib_api::FormatBC3, 16);
    case fourCC("ATI1"):
    case fourCC("BC4U"):
      return blocks(zib_api::FormatBC4, 8);
    case fourCC("ATI2"):
    case fourCC("BC5U"):
      return blocks(zib_api::FormatBC5, 16);
    // Older writers put a numeric format code where the four characters go.
    case 36:
      return pixels(zib_api::FormatRGBA16, 8);
    case 111:
      return pixels(zib_api::FormatR16F, 2);
    case 112:
      return pixels(zib_api::FormatRG16F, 4);
    case 113:
      return pixels(zib_api::FormatRGBA16F, 8);
    case 114:
      return pixels(zib_api::FormatR32F, 4);
    case 115:
      return pixels(zib_api::FormatRG32F, 8);
    case 116:
      return pixels(zib_api::FormatRGBA32F, 16);
    default:
      return {};
  }
}

Layout fromDxgi(std::uint32_t dxgi) {
  switch (dxgi) {
    case 2:
      return pixels(zib_api::FormatRGBA32F, 16);
    case 10:
      return pixels(zib_api::FormatRGBA16F, 8);
    case 11:
      return pixels(zib_api::FormatRGBA16, 8);
    case 16:
      return pixels(zib_api::FormatRG32F, 8);
    case 28:
    case 29:
      return pixels(zib_api::FormatRGBA8, 4);
    case 34:
      return pixels(zib_api::FormatRG16F, 4);
    case 35:
      return pixels(zib_api::FormatRG16, 4);
    case 41:
      return pixels(zib_api::FormatR32F, 4);
    case 49:
      return pixels(zib_api::FormatRG8, 2);
    case 54:
      return pixels(zib_api::FormatR16F, 2);
    case 56:
      return pixels(zib_api::FormatR16, 2);
    case 61:
      return pixels(zib_api::FormatR8, 1);
    case 71:
    case 72:
      return blocks(zib_api::FormatBC1, 8);
    case 74:
    case 75:
      return blocks(zib_api::FormatBC2, 16);
    case 77:
    case 78:
      return blocks(zib_api::FormatBC3, 16);
    case 80:
      return blocks(zib_api::FormatBC4, 8);
    case 83:
      return blocks(zib_api::FormatBC5, 16);
    case 87:
    case 91:
      return pixels(zib_api::FormatBGRA8, 4);
    case 95:
    case 96:
      return blocks(zib_api::FormatBC6H, 16);
    case 98:
    case 99:
      return blocks(zib_api::FormatBC7, 16);
    default:
      return {};
  }
}

struct Masks {
  std::uint32_t bits, red, green, blue, alpha;
  bool operator==(const Masks&) const = default;
};

// Uncompressed layouts whose channel order one of our formats names exactly.
Layout fromMasks(const Masks& masks) {
  const struct {
    Masks masks;
    Layout layout;
  } known[] = {
      {{32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}, pixels(zib_api::FormatRGBA8, 4)},
      {{32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, pixels(zib_api::FormatBGRA8, 4)},
      {{24, 0xFF, 0xFF00, 0xFF0000, 0}, pixels(zib_api::FormatRGB8, 3)},
      {{32, 0xFFFF, 0xFFFF0000, 0, 0}, pixels(zib_api::FormatRG16, 4)},
      {{16, 0xFF, 0xFF00, 0, 0}, pixels(zib_api::FormatRG8, 2)},
      {{16, 0xFFFF, 0, 0, 0}, pixels(zib_api::FormatR16, 2)},
      {{8, 0xFF, 0, 0, 0}, pixels(zib_api::FormatR8, 1)},
  };
  for (const auto& entry : known) {
    if (entry.masks == masks) return entry.layout;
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

std::uint64_t levelBytes(const Layout& layout, std::uint32_t width, std::uint32_t height) {
  if (!layout.blocks) return std::uint64_t{width} * height * layout.bytes;
  const std::uint64_t across = std::max<std::uint32_t>(1, (width + 3) / 4);
  const std::uint64_t down = std::max<std::uint32_t>(1, (height + 3) / 4);
  return across * down * layout.bytes;
}

}  // namespace

bool decodeDds(const std::vector<std::uint8_t>& file, TextureImage& texture, std::string& problem) {
  const auto refuse = [&problem](std::string why) {
    problem = std::move(why);
    return false;
  };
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
  const Masks masks{readU32(file, h + 84), readU32(file, h + 88), readU32(file, h + 92),
                    readU32(file, h + 96), readU32(file, h + 100)};
  const std::uint32_t caps2 = readU32(file, h + 108);

  if ((caps2 & kCaps2CubeMap) != 0) return refuse("cube maps are not supported");
  if ((caps2 & kCaps2Volume) != 0 || ((flags & kFlagDepth) != 0 && depth > 1)) {
    return refuse("volume textures are not supported");
  }

  std::size_t dataStart = 4 + kHeaderSize;
  Layout layout;
  if ((pixelFlags & kPixelFourCC) != 0 && code == fourCC("DX10")) {
    if (file.size() < dataStart + kDx10HeaderSize) {
      return refuse("malformed DDS: the DX10 header is cut short");
    }
    const std::uint32_t dxgi = readU32(file, dataStart);
    const std::uint32_t dimension = readU32(file, dataStart + 4);
    const std::uint32_t misc = readU32(file, dataStart + 8);
    const std::uint32_t arraySize = readU32(file, dataStart + 12);
    dataStart += kDx10HeaderSize;
    if (dimension != kDx10Texture2D) return refuse("not a 2D texture");
    if ((misc & kDx10MiscCube) != 0) return refuse("cube maps are not supported");
    if (arraySize > 1) return refuse("texture arrays are not supported");
    layout = fromDxgi(dxgi);
    if (layout.bytes == 0) {
      return refuse("unsupported DDS pixel format (DXGI format " + std::to_string(dxgi) + ")");
    }
  } else if ((pixelFlags & kPixelFourCC) != 0) {
    layout = fromFourCC(code);
    if (layout.bytes == 0) {
      return refuse("unsupported DDS pixel format (four-character code " + describeFourCC(code) +
                    ")");
    }
  } else if ((pixelFlags & (kPixelRgb | kPixelLuminance)) != 0 && (pixelFlags & kPixelAlpha) == 0) {
    layout = fromMasks(masks);
    if (layout.bytes == 0) {
      return refuse("unsupported DDS pixel format (" + std::to_string(masks.bits) +
                    " bits, masks " + hex(masks.red) + " " + hex(masks.green) + " " +
                    hex(masks.blue) + " " + hex(masks.alpha) + ")");
    }
  } else {
    return refuse("unsupported DDS pixel format (flags " + hex(pixelFlags) + ")");
  }

  if (width == 0 || height == 0) return refuse("malformed DDS: a side of 0 pixels");
  if (width > 0xFFFF || height > 0xFFFF) {
    return refuse("a texture of " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels; the largest side a texture can have is 65535");
  }
  std::uint32_t longestChain = 1;
  while ((std::max(width, height) >> longestChain) != 0) ++longestChain;
  const std::uint32_t levelCount =
      (flags & kFlagMipMapCount) != 0 && mipMapCount != 0 ? mipMapCount : 1;
  if (levelCount > longestChain) {
    return refuse("malformed DDS: " + std::to_string(levelCount) + " mip levels for a " +
                  std::to_string(width) + " x " + std::to_string(height) + " texture");
  }

  texture.format = layout.format;
  texture.width = width;
  texture.height = height;
  texture.levels.clear();
  std::uint64_t offset = dataStart;
  for (std::uint32_t level = 0; level < levelCount; ++level) {
    const std::uint64_t size =
        levelBytes(layout, levelDimension(width, level), levelDimension(height, level));
    if (size > 0xFFFFFFFFu) return refuse("a mip level is too large for a cache level");
    if (offset + size > file.size()) {
      return refuse("malformed DDS: the file ends inside mip level " + std::to_string(level));
    }
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(offset);
    texture.levels.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(size));
    offset += size;
  }
  return true;
}

}  // namespace zib_tool
