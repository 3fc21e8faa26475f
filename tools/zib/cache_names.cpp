#include "zib/cache_names.h"

#include <zib_api/zib_api.h>

#include "format/cache_index.h"
#include "storage/codec.h"

namespace zib_tool {
namespace {

std::string unknown(std::uint32_t value) { return "unknown(" + std::to_string(value) + ")"; }

}  // namespace

std::string formatName(std::uint32_t format) {
  switch (format) {
    case zib_api::FormatUnknown:
      return "Unknown";
    case zib_api::FormatR8:
      return "R8";
    case zib_api::FormatRG8:
      return "RG8";
    case zib_api::FormatRGB8:
      return "RGB8";
    case zib_api::FormatRGBA8:
      return "RGBA8";
    case zib_api::FormatBGRA8:
      return "BGRA8";
    case zib_api::FormatR16:
      return "R16";
    case zib_api::FormatRG16:
      return "RG16";
    case zib_api::FormatRGBA16:
      return "RGBA16";
    case zib_api::FormatR16F:
      return "R16F";
    case zib_api::FormatRG16F:
      return "RG16F";
    case zib_api::FormatRGBA16F:
      return "RGBA16F";
    case zib_api::FormatR32F:
      return "R32F";
    case zib_api::FormatRG32F:
      return "RG32F";
    case zib_api::FormatRGBA32F:
      return "RGBA32F";
    case zib_api::FormatBC1:
      return "BC1";
    case zib_api::FormatBC2:
      return "BC2";
    case zib_api::FormatBC3:
      return "BC3";
    case zib_api::FormatBC4:
      return "BC4";
    case zib_api::FormatBC5:
      return "BC5";
    case zib_api::FormatBC6H:
      return "BC6H";
    case zib_api::FormatBC7:
      return "BC7";
    default:
      return unknown(format);
  }
}

std::string storageName(std::uint32_t storage) {
  switch (storage) {
    case TextureCache::Raw:
      return "Raw";
    case TextureCache::Encoded:
      return "Encoded";
    case TextureCache::MorvaSource:
      return "MorvaSource";
    case TextureCache::Unset:
      return "Unset";
    default:
      return unknown(storage);
  }
}

std::string codecName(std::uint32_t codecId) {
  if (codecId == 0) return "none";
  TextureCache::Codec* codec = TextureCache::codecById(codecId);
  return codec != nullptr ? codec->name() : unknown(codecId);
}

std::vector<std::string> flagNames(std::uint32_t flags) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::vector<std::string> names;
  for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
    if ((flags & bit) == 0) continue;
    if (bit == TextureCache::FlagNameSet) {
      names.push_back("NameSet");
    } else if (bit == TextureCache::FlagTextureLinks) {
      names.push_back("TextureLinks");
    } else if (bit == TextureCache::FlagImageInputs) {
      names.push_back("ImageInputs");
    } else {
      std::string text = "0x";
      for (int shift = 28; shift >= 0; shift -= 4) text += kHex[(bit >> shift) & 0xF];
      names.push_back(text);
    }
  }
  return names;
}

}  // namespace zib_tool
