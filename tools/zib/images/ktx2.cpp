#include "zib/images/ktx2.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

#if ZIB_HAVE_ZSTD
#include <zstd.h>
#endif

#include "zib/images/stream_bounds.h"
#include "zib/images/texture_format.h"

namespace zib_tool {

const std::uint8_t kKtx2Identifier[12] = {0xAB, 'K',  'T',  'X',  ' ',  '2',
                                          '0',  0xBB, '\r', '\n', 0x1A, '\n'};

namespace {

constexpr std::size_t kHeaderBytes = 80;  // identifier, nine words, the index
constexpr std::size_t kLevelEntryBytes = 24;
constexpr std::uint32_t kMaxLayers = 2048;

enum Supercompression : std::uint32_t { kNone = 0, kBasisLz = 1, kZstd = 2, kZlib = 3 };

std::uint32_t readU32(const std::vector<std::uint8_t>& file, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | file[at + static_cast<std::size_t>(i)];
  return value;
}

std::uint64_t readU64(const std::vector<std::uint8_t>& file, std::size_t at) {
  return readU32(file, at) | std::uint64_t{readU32(file, at + 4)} << 32;
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putU64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  putU32(out, static_cast<std::uint32_t>(value));
  putU32(out, static_cast<std::uint32_t>(value >> 32));
}

// [offset, offset + length) lies inside a file of `size` bytes.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// Decodes a level's stream into `out`, sized only once the stream can yield `size` bytes.
bool decodeLevel(std::uint32_t scheme, const std::uint8_t* data, std::uint64_t length,
                 std::uint64_t size, std::vector<std::uint8_t>& out, std::string& problem) {
  const std::string claim = std::to_string(size);
  if (scheme == kZlib && size > mostInflatedBytes(length)) {
    problem = "is a zlib stream of " + std::to_string(length) + " bytes, which cannot inflate to " +
              claim;
    return false;
  }
  if (scheme == kZstd && size > mostZstdBytes(length)) {
    problem = "is a Zstandard frame of " + std::to_string(length) +
              " bytes, which cannot decompress to " + claim;
    return false;
  }
  if (size > std::numeric_limits<std::size_t>::max()) {
    problem = "holds " + claim + " bytes, more than this build of zib can hold in memory";
    return false;
  }
  if (scheme == kZlib) {
    out.resize(static_cast<std::size_t>(size));
    uLongf got = static_cast<uLongf>(out.size());
    const int status = uncompress(out.data(), &got, data, static_cast<uLong>(length));
    if (status != Z_OK || got != out.size()) {
      problem = "does not inflate to its size (zlib)";
      return false;
    }
    return true;
  }
#if ZIB_HAVE_ZSTD
  const unsigned long long declared = ZSTD_getFrameContentSize(data, length);
  if (declared == ZSTD_CONTENTSIZE_ERROR) {
    problem = "is no Zstandard frame";
    return false;
  }
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != size) {
    problem = "declares " + std::to_string(declared) + " bytes, not " + claim;
    return false;
  }
  out.resize(static_cast<std::size_t>(size));
  const std::size_t got = ZSTD_decompress(out.data(), out.size(), data, length);
  if (ZSTD_isError(got) != 0) {
    problem = std::string("does not decompress (zstd: ") + ZSTD_getErrorName(got) + ")";
    return false;
  }
  if (got != out.size()) {
    problem = "decompresses to " + std::to_string(got) + " bytes, not " + claim;
    return false;
  }
  return true;
#else
  (void)data;
  problem = "is Zstandard-compressed, which this build of zib cannot read";
  return false;
#endif
}

// One sample of a data format descriptor: a channel's bits and the range of its values.
struct Sample {
  std::uint32_t channel;
  std::uint32_t bitOffset;
  std::uint32_t bitLength;
  std::uint32_t qualifiers;
  std::uint32_t lower;
  std::uint32_t upper;
};

constexpr std::uint32_t kChannelRed = 0, kChannelGreen = 1, kChannelBlue = 2, kChannelAlpha = 15;
constexpr std::uint32_t kQualifierLinear = 0x10, kQualifierSigned = 0x40, kQualifierFloat = 0x80;
constexpr std::uint32_t kFloatMinusOne = 0xBF800000, kFloatOne = 0x3F800000;
constexpr std::uint32_t kModelRgbsda = 1, kModelBc1a = 128;
constexpr std::uint32_t kPrimariesBt709 = 1, kTransferLinear = 1, kTransferSrgb = 2;

// The descriptor's number for a channel that carries a value.
std::uint32_t channelId(Channel channel) {
  switch (channel) {
    case Channel::Red:
      return kChannelRed;
    case Channel::Green:
      return kChannelGreen;
    case Channel::Blue:
      return kChannelBlue;
    default:
      return kChannelAlpha;
  }
}

std::vector<Sample> plainSamples(const PixelLayout& layout) {
  std::vector<Sample> samples;
  for (std::uint32_t i = 0; i < layout.count; ++i) {
    const ChannelBits& bits = layout.channels[i];
    if (bits.channel == Channel::Padding) continue;  // bits that carry nothing have no sample
    const std::uint32_t channel = channelId(bits.channel);
    if (layout.encoding == Encoding::Float) {
      samples.push_back({channel, bits.offset, bits.length, kQualifierFloat | kQualifierSigned,
                         kFloatMinusOne, kFloatOne});
    } else {
      samples.push_back({channel, bits.offset, bits.length, 0, 0,
                         bits.length >= 32 ? 0xFFFFFFFFu : (1u << bits.length) - 1});
    }
  }
  return samples;
}

// The descriptor's colour model and samples for a format; the model is 0 for none.
std::uint32_t describe(zib_api::TextureFormat plain, std::vector<Sample>& samples) {
  using namespace zib_api;
  if (const PixelLayout* layout = findPixelLayout(plain)) {
    samples = plainSamples(*layout);
    return kModelRgbsda;
  }
  constexpr std::uint32_t all = 0xFFFFFFFF;
  switch (plain) {
    case FormatBC1:
      samples = {{1, 0, 64, 0, 0, all}};
      return kModelBc1a;
    case FormatBC2:
      samples = {{kChannelAlpha, 0, 64, 0, 0, all}, {0, 64, 64, 0, 0, all}};
      return 129;
    case FormatBC3:
      samples = {{kChannelAlpha, 0, 64, 0, 0, all}, {0, 64, 64, 0, 0, all}};
      return 130;
    case FormatBC4:
      samples = {{0, 0, 64, 0, 0, all}};
      return 131;
    case FormatBC4Snorm:
      samples = {{0, 0, 64, kQualifierSigned, 0x80000000, 0x7FFFFFFF}};
      return 131;
    case FormatBC5:
      samples = {{0, 0, 64, 0, 0, all}, {1, 64, 64, 0, 0, all}};
      return 132;
    case FormatBC5Snorm:
      samples = {{0, 0, 64, kQualifierSigned, 0x80000000, 0x7FFFFFFF},
                 {1, 64, 64, kQualifierSigned, 0x80000000, 0x7FFFFFFF}};
      return 132;
    case FormatBC6H:
      samples = {{0, 0, 128, kQualifierFloat, 0, kFloatOne}};
      return 133;
    case FormatBC6HSigned:
      samples = {{0, 0, 128, kQualifierFloat | kQualifierSigned, kFloatMinusOne, kFloatOne}};
      return 133;
    case FormatBC7:
      samples = {{0, 0, 128, 0, 0, all}};
      return 134;
    default:
      return 0;
  }
}

// The data format descriptor: its total size, then one basic descriptor block.
std::vector<std::uint8_t> dataFormatDescriptor(const FormatInfo& info) {
  std::vector<Sample> samples;
  const std::uint32_t model = describe(inColourSpace(info.format, ColourSpace::Linear), samples);
  const bool srgb = info.colour == ColourSpace::Srgb;
  const auto blockBytes = static_cast<std::uint32_t>(24 + 16 * samples.size());
  std::vector<std::uint8_t> out;
  putU32(out, 4 + blockBytes);
  putU32(out, 0);                     // vendor 0 (Khronos), descriptor type 0 (basic)
  putU32(out, 2 | blockBytes << 16);  // version 2, block size
  putU32(out, model | kPrimariesBt709 << 8 |
                  (srgb ? kTransferSrgb : kTransferLinear) << 16);  // flags 0: straight alpha
  putU32(out, info.blocks ? 0x0303 : 0);  // block dimensions minus one: 4 x 4, or 1 x 1
  putU32(out, info.bytes);                // bytes in plane 0
  putU32(out, 0);
  for (const Sample& sample : samples) {
    // sRGB encodes colour only: alpha stays linear.
    const std::uint32_t qualifiers =
        sample.qualifiers |
        (srgb && sample.channel == kChannelAlpha && model == kModelRgbsda ? kQualifierLinear : 0);
    putU32(out,
           sample.bitOffset | (sample.bitLength - 1) << 16 | (sample.channel | qualifiers) << 24);
    putU32(out, 0);  // sample position 0, 0, 0, 0
    putU32(out, sample.lower);
    putU32(out, sample.upper);
  }
  return out;
}

// Bytes of one stored value, as the header's typeSize gives it (1 for block formats).
std::uint32_t typeSize(const FormatInfo& info) {
  const PixelLayout* layout = findPixelLayout(info.format);
  return layout != nullptr ? layout->valueBytes : 1;
}

}  // namespace

bool hasKtx2Identifier(const std::vector<std::uint8_t>& file) {
  return file.size() >= sizeof kKtx2Identifier &&
         std::memcmp(file.data(), kKtx2Identifier, sizeof kKtx2Identifier) == 0;
}

bool decodeKtx2(const std::vector<std::uint8_t>& file, std::uint64_t maxPixels,
                std::vector<InputTexture>& textures, std::string& problem) {
  const auto refuse = [&problem](std::string why) {
    problem = std::move(why);
    return false;
  };
  textures.clear();
  if (!hasKtx2Identifier(file)) return refuse("not a KTX2 file (no KTX2 identifier)");
  if (file.size() < kHeaderBytes) return refuse("malformed KTX2: the header is cut short");
  const std::uint32_t vkFormat = readU32(file, 12);
  const std::uint32_t width = readU32(file, 20);
  const std::uint32_t pixelHeight = readU32(file, 24);
  const std::uint32_t depth = readU32(file, 28);
  const std::uint32_t layerCount = readU32(file, 32);
  const std::uint32_t faceCount = readU32(file, 36);
  const std::uint32_t storedLevels = readU32(file, 40);
  const std::uint32_t scheme = readU32(file, 44);
  const std::uint32_t dfdOffset = readU32(file, 48);
  const std::uint32_t dfdLength = readU32(file, 52);
  const std::uint32_t kvdOffset = readU32(file, 56);
  const std::uint32_t kvdLength = readU32(file, 60);
  const std::uint64_t sgdOffset = readU64(file, 64);
  const std::uint64_t sgdLength = readU64(file, 72);

  if (scheme == kBasisLz) {
    return refuse("Basis Universal (BasisLZ) payloads are not supported; transcode it first");
  }
  if (scheme != kNone && scheme != kZstd && scheme != kZlib) {
    return refuse("unsupported KTX2 supercompression scheme " + std::to_string(scheme));
  }
  if (vkFormat == 0) {
    return refuse(
        "KTX2 of no Vulkan format (a Basis Universal UASTC or other undefined "
        "payload) is not supported; transcode it first");
  }
  const FormatInfo* info = findVkFormat(vkFormat);
  if (info == nullptr) {
    return refuse("unsupported KTX2 pixel format (vkFormat " + std::to_string(vkFormat) + ")");
  }
  if (depth > 0) return refuse("volume textures are not supported");
  const std::uint32_t height = pixelHeight == 0 ? 1 : pixelHeight;  // 0: a 1D texture
  if (width == 0) return refuse("malformed KTX2: a width of 0 pixels");
  if (width > 0xFFFF || height > 0xFFFF) {
    return refuse("a texture of " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels; the largest side a texture can have is 65535");
  }
  if (faceCount != 1 && faceCount != 6) {
    return refuse("malformed KTX2: " + std::to_string(faceCount) + " faces");
  }
  if (faceCount == 6 && width != height) {
    return refuse("malformed KTX2: a cube map of " + std::to_string(width) + " x " +
                  std::to_string(height) + " pixels");
  }
  if (layerCount > kMaxLayers) {
    return refuse("malformed KTX2: an array of " + std::to_string(layerCount) + " layers");
  }
  const std::uint64_t surfaces = std::uint64_t{std::max<std::uint32_t>(layerCount, 1)} * faceCount;
  if (std::uint64_t{width} * height * surfaces > maxPixels) {
    return refuse("KTX2 of " + std::to_string(surfaces) + " surfaces of " + std::to_string(width) +
                  " x " + std::to_string(height) + " pixels, more than --max-pixels " +
                  std::to_string(maxPixels));
  }
  std::uint32_t longestChain = 1;
  while ((std::max(width, height) >> longestChain) != 0) ++longestChain;
  const std::uint32_t levelCount = storedLevels == 0 ? 1 : storedLevels;  // 0: level 0 only
  if (levelCount > longestChain) {
    return refuse("malformed KTX2: " + std::to_string(levelCount) + " mip levels for a " +
                  std::to_string(width) + " x " + std::to_string(height) + " texture");
  }
  if (file.size() < kHeaderBytes + kLevelEntryBytes * levelCount) {
    return refuse("malformed KTX2: the level index is cut short");
  }
  if (!inside(dfdOffset, dfdLength, file.size()) || !inside(kvdOffset, kvdLength, file.size()) ||
      !inside(sgdOffset, sgdLength, file.size())) {
    return refuse("malformed KTX2: its index points past the end of the file");
  }

  for (std::uint32_t layer = 0; layer < std::max<std::uint32_t>(layerCount, 1); ++layer) {
    for (std::uint32_t face = 0; face < faceCount; ++face) {
      InputTexture texture;
      texture.suffix = surfaceSuffix(layerCount > 0, layer, faceCount == 6 ? int(face) : -1);
      texture.image.format = info->format;
      texture.image.width = width;
      texture.image.height = height;
      textures.push_back(std::move(texture));
    }
  }
  for (std::uint32_t level = 0; level < levelCount; ++level) {
    const std::size_t entry = kHeaderBytes + kLevelEntryBytes * level;
    const std::uint64_t offset = readU64(file, entry);
    const std::uint64_t length = readU64(file, entry + 8);
    const std::uint64_t decodedLength = readU64(file, entry + 16);
    const std::uint64_t surfaceBytes =
        levelByteCount(*info, levelDimension(width, level), levelDimension(height, level));
    const std::string where = "malformed KTX2: mip level " + std::to_string(level) + " ";
    if (surfaceBytes > 0xFFFFFFFFu) return refuse("a mip level is too large for a cache level");
    if (!inside(offset, length, file.size()))
      return refuse(where + "lies past the end of the file");
    const std::uint64_t expected = surfaceBytes * surfaces;
    if (decodedLength != expected || (scheme == kNone && length != expected)) {
      return refuse(where + "holds " + std::to_string(scheme == kNone ? length : decodedLength) +
                    " bytes, not the " + std::to_string(expected) + " its size calls for");
    }
    std::vector<std::uint8_t> inflated;
    const std::uint8_t* bytes = file.data() + offset;
    if (scheme != kNone) {
      std::string why;
      if (!decodeLevel(scheme, bytes, length, expected, inflated, why)) return refuse(where + why);
      bytes = inflated.data();
    }
    for (std::uint64_t surface = 0; surface < surfaces; ++surface) {
      const std::uint8_t* begin = bytes + surface * surfaceBytes;
      textures[static_cast<std::size_t>(surface)].image.levels.emplace_back(begin,
                                                                            begin + surfaceBytes);
    }
  }
  return true;
}

bool encodeKtx2(const TextureImage& texture, std::vector<std::uint8_t>& file,
                std::string& problem) {
  const FormatInfo* info = findFormat(texture.format);
  if (info == nullptr || info->vkFormat == 0) {
    problem = "format " + formatName(texture.format) + " has no KTX2 (Vulkan) format";
    return false;
  }
  const auto levelCount = static_cast<std::uint32_t>(texture.levels.size());
  if (levelCount == 0 || texture.width == 0 || texture.height == 0) {
    problem = "a texture without levels";
    return false;
  }
  for (std::uint32_t level = 0; level < levelCount; ++level) {
    const std::uint64_t expected = levelByteCount(*info, levelDimension(texture.width, level),
                                                  levelDimension(texture.height, level));
    if (texture.levels[level].size() != expected) {
      problem = "level " + std::to_string(level) + " holds " +
                std::to_string(texture.levels[level].size()) + " bytes, not the " +
                std::to_string(expected) + " of a " + formatName(texture.format) + " level";
      return false;
    }
  }
  const std::vector<std::uint8_t> dfd = dataFormatDescriptor(*info);
  const std::size_t dfdOffset = kHeaderBytes + kLevelEntryBytes * levelCount;

  file.assign(kKtx2Identifier, kKtx2Identifier + sizeof kKtx2Identifier);
  putU32(file, info->vkFormat);
  putU32(file, typeSize(*info));
  putU32(file, texture.width);
  putU32(file, texture.height);
  putU32(file, 0);  // depth
  putU32(file, 0);  // layers: not an array
  putU32(file, 1);  // faces
  putU32(file, levelCount);
  putU32(file, kNone);
  putU32(file, static_cast<std::uint32_t>(dfdOffset));
  putU32(file, static_cast<std::uint32_t>(dfd.size()));
  putU32(file, 0);  // no key/value data
  putU32(file, 0);
  putU64(file, 0);  // no supercompression global data
  putU64(file, 0);

  // Levels are laid out smallest first, each aligned to its texel block and to 4 bytes.
  const std::size_t alignment = std::lcm<std::size_t>(info->bytes, 4);
  std::vector<std::uint64_t> offsets(levelCount);
  std::size_t end = dfdOffset + dfd.size();
  for (std::uint32_t level = levelCount; level-- > 0;) {
    end = (end + alignment - 1) / alignment * alignment;
    offsets[level] = end;
    end += texture.levels[level].size();
  }
  for (std::uint32_t level = 0; level < levelCount; ++level) {
    putU64(file, offsets[level]);
    putU64(file, texture.levels[level].size());
    putU64(file, texture.levels[level].size());
  }
  file.insert(file.end(), dfd.begin(), dfd.end());
  file.resize(end, 0);
  for (std::uint32_t level = 0; level < levelCount; ++level) {
    std::copy(texture.levels[level].begin(), texture.levels[level].end(),
              file.begin() + static_cast<std::ptrdiff_t>(offsets[level]));
  }
  return true;
}

}  // namespace zib_tool
