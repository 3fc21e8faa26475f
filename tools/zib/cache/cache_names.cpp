#include "zib/cache/cache_names.h"

#include <zib_api/zib_api.h>

#include "format/cache_index.h"
#include "storage/codec.h"
#include "zib/text/hex.h"

namespace zib_tool {
namespace {

std::string unknown(std::uint32_t value) { return "unknown(" + std::to_string(value) + ")"; }

}  // namespace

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
      names.push_back(hexWord(bit));
    }
  }
  return names;
}

}  // namespace zib_tool
