#include "zib/images/ktx2.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

#if ZIB_HAVE_ZSTD
#include <zstd.h>
#endif

#include "zib/images/ktx2_header.h"
#include "zib/images/ktx_key_values.h"
#include "zib/images/ktx_shape.h"
#include "zib/images/stream_bounds.h"
#include "zib/images/texture_format.h"
#include "zib/images/words.h"

namespace zib_tool {

const std::uint8_t kKtx2Identifier[12] = {0xAB, 'K',  'T',  'X',  ' ',  '2',
                                          '0',  0xBB, '\r', '\n', 0x1A, '\n'};

namespace {

constexpr std::size_t kHeaderBytes = Ktx2Header::kIdentifierBytes + Ktx2Header::kBytes;

// BC1 without alpha, which a cache holds as BC1.
constexpr std::uint32_t kVkBc1RgbUnorm = 131, kVkBc1RgbSrgb = 132;

// Decodes a level's stream into `out`, sized only once the stream can yield `size` bytes.
bool decodeLevel(std::uint32_t scheme, const std::uint8_t* data, std::uint64_t length,
                 std::uint64_t size, std::vector<std::uint8_t>& out, std::string& problem) {
  const std::string claim = std::to_string(size);
  if (scheme == kKtx2Zlib && size > mostInflatedBytes(length)) {
    problem = "is a zlib stream of " + std::to_string(length) + " bytes, which cannot inflate to " +
              claim;
    return false;
  }
  if (scheme == kKtx2Zstd && size > mostZstdBytes(length)) {
    problem = "is a Zstandard frame of " + std::to_string(length) +
              " bytes, which cannot decompress to " + claim;
    return false;
  }
  if (size > std::numeric_limits<std::size_t>::max()) {
    problem = "holds " + claim + " bytes, more than this build of zib can hold in memory";
    return false;
  }
  if (scheme == kKtx2Zlib) {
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
constexpr std::uint32_t kQualifierLinear = 0x10, kQualifierExponent = 0x20, kQualifierSigned = 0x40,
                        kQualifierFloat = 0x80;
constexpr std::uint32_t kFloatMinusOne = 0xBF800000, kFloatOne = 0x3F800000;
constexpr std::uint32_t kModelRgbsda = 1, kModelBc1a = 128, kModelAstc = 162;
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

// A shared exponent of 5 bits over 9-bit mantissas without an implicit leading 1: 1.0 is the
// mantissa 256 under the exponent bias + 1, and the mantissa's upper value holds both.
constexpr std::uint32_t kSharedExponentBias = 15, kSharedExponentTop = 31;
constexpr std::uint32_t kSharedMantissaOne = 256 | (kSharedExponentBias + 1) << 9;

std::vector<Sample> plainSamples(const PixelLayout& layout) {
  std::vector<Sample> samples;
  const ChannelBits* exponent = nullptr;
  for (std::uint32_t i = 0; i < layout.count; ++i) {
    if (layout.channels[i].channel == Channel::Exponent) exponent = &layout.channels[i];
  }
  for (std::uint32_t i = 0; i < layout.count; ++i) {
    const ChannelBits& bits = layout.channels[i];
    // Padding carries nothing; a shared exponent is described with each mantissa.
    if (bits.channel == Channel::Padding || bits.channel == Channel::Exponent) continue;
    const std::uint32_t channel = channelId(bits.channel);
    const std::uint32_t signedTop = (1u << (bits.length - 1)) - 1;
    switch (layout.encoding) {
      case Encoding::Float:
        samples.push_back({channel, bits.offset, bits.length, kQualifierFloat | kQualifierSigned,
                           kFloatMinusOne, kFloatOne});
        break;
      case Encoding::UnsignedFloat:
        samples.push_back({channel, bits.offset, bits.length, kQualifierFloat, 0, kFloatOne});
        break;
      case Encoding::Snorm:
        // -127 rather than -128 for 8 bits, so that 0.0 is exact.
        samples.push_back(
            {channel, bits.offset, bits.length, kQualifierSigned, 0u - signedTop, signedTop});
        break;
      case Encoding::SharedExponent:
        samples.push_back({channel, bits.offset, bits.length, 0, 0, kSharedMantissaOne});
        samples.push_back({channel, exponent->offset, exponent->length, kQualifierExponent,
                           kSharedExponentBias, kSharedExponentTop});
        break;
      case Encoding::Unorm:
        samples.push_back({channel, bits.offset, bits.length, 0, 0,
                           bits.length >= 32 ? 0xFFFFFFFFu : (1u << bits.length) - 1});
        break;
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
  if (isAstc(plain)) {
    // One 128-bit sample of LDR blocks: its float bit clear.
    samples = {{0, 0, 128, 0, 0, all}};
    return kModelAstc;
  }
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
  appendU32(out, 4 + blockBytes);
  appendU32(out, 0);                     // vendor 0 (Khronos), descriptor type 0 (basic)
  appendU32(out, 2 | blockBytes << 16);  // version 2, block size
  appendU32(out, model | kPrimariesBt709 << 8 |
                     (srgb ? kTransferSrgb : kTransferLinear) << 16);  // flags 0: straight alpha
  // Texel block dimensions minus one: the block's, or 1 x 1 for a plain pixel.
  appendU32(out, info.blocks ? (info.blockWidth - 1) | (info.blockHeight - 1) << 8 : 0);
  appendU32(out, info.bytes);  // bytes in plane 0
  appendU32(out, 0);
  for (const Sample& sample : samples) {
    // sRGB encodes colour only: alpha stays linear, in a plain pixel as in a BC2 or BC3 block.
    const std::uint32_t qualifiers =
        sample.qualifiers | (srgb && sample.channel == kChannelAlpha ? kQualifierLinear : 0);
    appendU32(
        out, sample.bitOffset | (sample.bitLength - 1) << 16 | (sample.channel | qualifiers) << 24);
    appendU32(out, 0);  // sample position 0, 0, 0, 0
    appendU32(out, sample.lower);
    appendU32(out, sample.upper);
  }
  return out;
}

// Bytes of one stored value, as the header's typeSize gives it (1 for block formats).
std::uint32_t typeSize(const FormatInfo& info) {
  const PixelLayout* layout = findPixelLayout(info.format);
  return layout != nullptr ? layout->valueBytes : 1;
}

// The header's supercompression scheme and format against what the tool reads; `info` is the
// format's, once it is known.
bool checkFormat(const Ktx2Header& header, const FormatInfo*& info, std::string& problem) {
  const auto refuse = [&problem](std::string why) {
    problem = std::move(why);
    return false;
  };
  const std::uint32_t scheme = header.supercompressionScheme;
  if (scheme == kKtx2BasisLz) {
    return refuse("Basis Universal (BasisLZ) payloads are not supported; transcode it first");
  }
  if (scheme != kKtx2NoSupercompression && scheme != kKtx2Zstd && scheme != kKtx2Zlib) {
    return refuse("unsupported KTX2 supercompression scheme " + std::to_string(scheme));
  }
  if (header.vkFormat == 0) {
    return refuse(
        "KTX2 of no Vulkan format (a Basis Universal UASTC or other undefined "
        "payload) is not supported; transcode it first");
  }
  info = findVkFormat(header.vkFormat);
  if (info == nullptr) {
    return refuse("unsupported KTX2 pixel format " + vkFormatName(header.vkFormat));
  }
  return true;
}

// The surfaces the header declares.
KtxShape shapeOf(const Ktx2Header& header) {
  return {header.pixelWidth, std::max<std::uint32_t>(header.pixelHeight, 1), header.faceCount,
          header.layerCount, std::max<std::uint32_t>(header.levelCount, 1)};
}

// The header's shape and index against what a cache texture can be and what the file holds.
bool checkShape(const std::vector<std::uint8_t>& file, const Ktx2Header& header,
                std::uint64_t maxPixels, std::string& problem) {
  const auto refuse = [&problem](std::string why) {
    problem = std::move(why);
    return false;
  };
  if (header.pixelDepth > 0) return refuse("volume textures are not supported");
  const KtxShape shape = shapeOf(header);
  if (!checkKtxShape(shape, "KTX2", maxPixels, problem)) return false;
  if (file.size() < kHeaderBytes + Ktx2Level::kBytes * shape.levels) {
    return refuse("malformed KTX2: the level index is cut short");
  }
  if (!inside(header.dfdByteOffset, header.dfdByteLength, file.size()) ||
      !inside(header.kvdByteOffset, header.kvdByteLength, file.size()) ||
      !inside(header.sgdByteOffset, header.sgdByteLength, file.size())) {
    return refuse("malformed KTX2: its index points past the end of the file");
  }
  return true;
}

// Level `level` of every surface, as the level index places it, inflated where it is
// supercompressed, appended to each texture of `textures` (one per surface).
bool readLevel(const std::vector<std::uint8_t>& file, const Ktx2Header& header,
               const FormatInfo& info, std::uint32_t level, std::vector<InputTexture>& textures,
               std::string& problem) {
  const std::uint32_t scheme = header.supercompressionScheme;
  const std::uint32_t width = header.pixelWidth;
  const std::uint32_t height = header.pixelHeight == 0 ? 1 : header.pixelHeight;
  const std::uint64_t surfaces = textures.size();
  const Ktx2Level entry = Ktx2Level::read(file.data() + kHeaderBytes + Ktx2Level::kBytes * level);
  const std::uint64_t surfaceBytes =
      levelByteCount(info, levelDimension(width, level), levelDimension(height, level));
  const std::string where = "malformed KTX2: mip level " + std::to_string(level) + " ";
  if (surfaceBytes > 0xFFFFFFFFu) {
    problem = "a mip level is too large for a cache level";
    return false;
  }
  if (!inside(entry.byteOffset, entry.byteLength, file.size())) {
    problem = where + "lies past the end of the file";
    return false;
  }
  const std::uint64_t expected = surfaceBytes * surfaces;
  // Stored whole, its bytes must be the size; its uncompressed length is a claim of its own.
  if (scheme == kKtx2NoSupercompression && entry.byteLength != expected) {
    problem = where + "holds " + std::to_string(entry.byteLength) + " bytes, not the " +
              std::to_string(expected) + " its size calls for";
    return false;
  }
  if (entry.uncompressedByteLength != expected) {
    problem = where + (scheme == kKtx2NoSupercompression ? "gives " : "holds ") +
              std::to_string(entry.uncompressedByteLength) +
              (scheme == kKtx2NoSupercompression ? " bytes uncompressed" : " bytes") +
              ", not the " + std::to_string(expected) + " its size calls for";
    return false;
  }
  std::vector<std::uint8_t> inflated;
  const std::uint8_t* bytes = file.data() + entry.byteOffset;
  if (scheme != kKtx2NoSupercompression) {
    std::string why;
    if (!decodeLevel(scheme, bytes, entry.byteLength, expected, inflated, why)) {
      problem = where + why;
      return false;
    }
    bytes = inflated.data();
  }
  for (std::uint64_t surface = 0; surface < surfaces; ++surface) {
    const std::uint8_t* begin = bytes + surface * surfaceBytes;
    textures[static_cast<std::size_t>(surface)].image.levels.emplace_back(begin,
                                                                          begin + surfaceBytes);
  }
  return true;
}

// What the header, the descriptor and the key/value data say that a cache cannot keep.
LostProperties lostProperties(const std::vector<std::uint8_t>& file, const Ktx2Header& header) {
  LostProperties lost;
  // The basic descriptor block's flags: the last byte of its third word.
  constexpr std::uint32_t kFlagsAt = 4 + 8 + 3, kPremultiplied = 1;
  if (header.dfdByteLength > kFlagsAt) {
    lost.premultiplied = (file[header.dfdByteOffset + kFlagsAt] & kPremultiplied) != 0;
  }
  // "rd": rows go down, the first stored is the top one; "ru": the first is the bottom one.
  const std::optional<std::string> orientation =
      ktxValue(file.data() + header.kvdByteOffset, header.kvdByteLength, "KTXorientation");
  lost.bottomUp = orientation && orientation->size() >= 2 && (*orientation)[1] == 'u';
  lost.opaqueBc1 = header.vkFormat == kVkBc1RgbUnorm || header.vkFormat == kVkBc1RgbSrgb;
  return lost;
}

}  // namespace

bool hasKtx2Identifier(const std::vector<std::uint8_t>& file) {
  return file.size() >= sizeof kKtx2Identifier &&
         std::memcmp(file.data(), kKtx2Identifier, sizeof kKtx2Identifier) == 0;
}

bool decodeKtx2(const std::vector<std::uint8_t>& file, std::uint64_t maxPixels,
                std::vector<InputTexture>& textures, std::string& problem, LostProperties* lost) {
  textures.clear();
  if (!hasKtx2Identifier(file)) {
    problem = "not a KTX2 file (no KTX2 identifier)";
    return false;
  }
  if (file.size() < kHeaderBytes) {
    problem = "malformed KTX2: the header is cut short";
    return false;
  }
  const Ktx2Header header = Ktx2Header::read(file.data() + Ktx2Header::kIdentifierBytes);
  const FormatInfo* info = nullptr;
  if (!checkFormat(header, info, problem) || !checkShape(file, header, maxPixels, problem)) {
    return false;
  }
  const KtxShape shape = shapeOf(header);
  textures = ktxSurfaces(shape, info->format);
  for (std::uint32_t level = 0; level < shape.levels; ++level) {
    if (!readLevel(file, header, *info, level, textures, problem)) return false;
  }
  if (lost != nullptr) *lost = lostProperties(file, header);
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
  const std::size_t dfdOffset = kHeaderBytes + Ktx2Level::kBytes * levelCount;

  file.assign(kKtx2Identifier, kKtx2Identifier + sizeof kKtx2Identifier);
  Ktx2Header header;  // not an array, one face, no key/value or supercompression data
  header.vkFormat = info->vkFormat;
  header.typeSize = typeSize(*info);
  header.pixelWidth = texture.width;
  header.pixelHeight = texture.height;
  header.faceCount = 1;
  header.levelCount = levelCount;
  header.supercompressionScheme = kKtx2NoSupercompression;
  header.dfdByteOffset = static_cast<std::uint32_t>(dfdOffset);
  header.dfdByteLength = static_cast<std::uint32_t>(dfd.size());
  header.append(file);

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
    const std::uint64_t size = texture.levels[level].size();
    Ktx2Level{offsets[level], size, size}.append(file);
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
