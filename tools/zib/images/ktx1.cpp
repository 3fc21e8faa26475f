#include "zib/images/ktx1.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

#include "zib/images/ktx_key_values.h"
#include "zib/images/ktx_shape.h"
#include "zib/images/texture_format.h"
#include "zib/images/words.h"
#include "zib/text/hex.h"

namespace zib_tool {

const std::uint8_t kKtx1Identifier[12] = {0xAB, 'K',  'T',  'X',  ' ',  '1',
                                          '1',  0xBB, '\r', '\n', 0x1A, '\n'};

namespace {

using namespace zib_api;

constexpr std::size_t kHeaderBytes = 64;
constexpr std::uint32_t kSameOrder = 0x04030201, kOtherOrder = 0x01020304;

// The header after the identifier and the endianness word, in the file's byte order undone.
struct Ktx1Header {
  std::uint32_t glType, glTypeSize, glFormat, glInternalFormat, glBaseInternalFormat;
  std::uint32_t pixelWidth, pixelHeight, pixelDepth;
  std::uint32_t numberOfArrayElements, numberOfFaces, numberOfMipmapLevels;
  std::uint32_t bytesOfKeyValueData;
};

// OpenGL's numbers for what KTX 1 files hold.
enum Gl : std::uint32_t {
  kByte = 0x1400,
  kUnsignedByte = 0x1401,
  kUnsignedShort = 0x1403,
  kFloat = 0x1406,
  kHalfFloat = 0x140B,
  kHalfFloatOes = 0x8D61,
  kUnsignedShort565 = 0x8363,
  kUnsignedInt2101010Rev = 0x8368,
  kUnsignedInt10f11f11fRev = 0x8C3B,
  kUnsignedInt5999Rev = 0x8C3E,
  kAlpha = 0x1906,
  kRed = 0x1903,
  kRg = 0x8227,
  kRgb = 0x1907,
  kRgba = 0x1908,
  kBgra = 0x80E1,
};

// A plain format: what glInternalFormat, glFormat and glType together lay out.
struct PlainGlFormat {
  std::uint32_t internalFormat, format, type;
  TextureFormat texture;
};

constexpr PlainGlFormat kPlainFormats[] = {
    {0x8229, kRed, kUnsignedByte, FormatR8},  // GL_R8
    {kRed, kRed, kUnsignedByte, FormatR8},
    {0x822B, kRg, kUnsignedByte, FormatRG8},  // GL_RG8
    {kRg, kRg, kUnsignedByte, FormatRG8},
    {0x8051, kRgb, kUnsignedByte, FormatRGB8},  // GL_RGB8
    {kRgb, kRgb, kUnsignedByte, FormatRGB8},
    {0x8058, kRgba, kUnsignedByte, FormatRGBA8},  // GL_RGBA8
    {kRgba, kRgba, kUnsignedByte, FormatRGBA8},
    {0x8058, kBgra, kUnsignedByte, FormatBGRA8},
    {0x93A1, kBgra, kUnsignedByte, FormatBGRA8},  // GL_BGRA8_EXT
    {kBgra, kBgra, kUnsignedByte, FormatBGRA8},
    {0x803C, kAlpha, kUnsignedByte, FormatA8},  // GL_ALPHA8
    {kAlpha, kAlpha, kUnsignedByte, FormatA8},
    {0x822A, kRed, kUnsignedShort, FormatR16},      // GL_R16
    {0x822C, kRg, kUnsignedShort, FormatRG16},      // GL_RG16
    {0x805B, kRgba, kUnsignedShort, FormatRGBA16},  // GL_RGBA16
    {0x822D, kRed, kHalfFloat, FormatR16F},         // GL_R16F
    {0x822D, kRed, kHalfFloatOes, FormatR16F},
    {0x822F, kRg, kHalfFloat, FormatRG16F},  // GL_RG16F
    {0x822F, kRg, kHalfFloatOes, FormatRG16F},
    {0x881A, kRgba, kHalfFloat, FormatRGBA16F},  // GL_RGBA16F
    {0x881A, kRgba, kHalfFloatOes, FormatRGBA16F},
    {0x822E, kRed, kFloat, FormatR32F},      // GL_R32F
    {0x8230, kRg, kFloat, FormatRG32F},      // GL_RG32F
    {0x8814, kRgba, kFloat, FormatRGBA32F},  // GL_RGBA32F
    // Packed: red in the top bits of 5:6:5 (blue lowest), in the lowest of the 32-bit words.
    {0x8D62, kRgb, kUnsignedShort565, FormatB5G6R5},  // GL_RGB565
    {kRgb, kRgb, kUnsignedShort565, FormatB5G6R5},
    {0x8059, kRgba, kUnsignedInt2101010Rev, FormatR10G10B10A2},  // GL_RGB10_A2
    {0x8C3A, kRgb, kUnsignedInt10f11f11fRev, FormatR11G11B10F},  // GL_R11F_G11F_B10F
    {0x8C3D, kRgb, kUnsignedInt5999Rev, FormatRGB9E5},           // GL_RGB9_E5
    {0x8F95, kRg, kByte, FormatRG8Snorm},                        // GL_RG8_SNORM
    {0x8FBD, kRed, kUnsignedByte, FormatR8Srgb},                 // GL_SR8_EXT
    {0x8FBE, kRg, kUnsignedByte, FormatRG8Srgb},                 // GL_SRG8_EXT
    {0x8C41, kRgb, kUnsignedByte, FormatRGB8Srgb},               // GL_SRGB8
    {0x8C43, kRgba, kUnsignedByte, FormatRGBA8Srgb},             // GL_SRGB8_ALPHA8
    {0x8C43, kBgra, kUnsignedByte, FormatBGRA8Srgb},
};

// Block formats, named by glInternalFormat alone; BC1 without alpha is held as BC1.
struct CompressedGlFormat {
  std::uint32_t internalFormat;
  TextureFormat texture;
  bool opaqueBc1;
};

constexpr CompressedGlFormat kCompressedFormats[] = {
    {0x83F0, FormatBC1, true},          // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
    {0x83F1, FormatBC1, false},         // GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
    {0x83F2, FormatBC2, false},         // GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
    {0x83F3, FormatBC3, false},         // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
    {0x8C4C, FormatBC1Srgb, true},      // GL_COMPRESSED_SRGB_S3TC_DXT1_EXT
    {0x8C4D, FormatBC1Srgb, false},     // GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT
    {0x8C4E, FormatBC2Srgb, false},     // GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT
    {0x8C4F, FormatBC3Srgb, false},     // GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT
    {0x8DBB, FormatBC4, false},         // GL_COMPRESSED_RED_RGTC1
    {0x8DBC, FormatBC4Snorm, false},    // GL_COMPRESSED_SIGNED_RED_RGTC1
    {0x8DBD, FormatBC5, false},         // GL_COMPRESSED_RG_RGTC2
    {0x8DBE, FormatBC5Snorm, false},    // GL_COMPRESSED_SIGNED_RG_RGTC2
    {0x8E8C, FormatBC7, false},         // GL_COMPRESSED_RGBA_BPTC_UNORM
    {0x8E8D, FormatBC7Srgb, false},     // GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM
    {0x8E8E, FormatBC6HSigned, false},  // GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT
    {0x8E8F, FormatBC6H, false},        // GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT
};

// ASTC's fourteen block sizes, in the order OpenGL numbers them from each first value and the
// cache's formats follow.
constexpr std::uint32_t kGlAstcFirst = 0x93B0, kGlAstcSrgbFirst = 0x93D0, kAstcSizes = 14;
constexpr const char* kAstcSizeNames[kAstcSizes] = {"4x4",  "5x4",   "5x5",   "6x5",  "6x6",
                                                    "8x5",  "8x6",   "8x8",   "10x5", "10x6",
                                                    "10x8", "10x10", "12x10", "12x12"};

// OpenGL names of formats a KTX 1 file may hold and a cache has no value for.
constexpr struct {
  std::uint32_t value;
  const char* name;
} kRefusedNames[] = {
    {0x8D64, "GL_ETC1_RGB8_OES"},
    {0x9270, "GL_COMPRESSED_R11_EAC"},
    {0x9271, "GL_COMPRESSED_SIGNED_R11_EAC"},
    {0x9272, "GL_COMPRESSED_RG11_EAC"},
    {0x9273, "GL_COMPRESSED_SIGNED_RG11_EAC"},
    {0x9274, "GL_COMPRESSED_RGB8_ETC2"},
    {0x9275, "GL_COMPRESSED_SRGB8_ETC2"},
    {0x9276, "GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2"},
    {0x9277, "GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2"},
    {0x9278, "GL_COMPRESSED_RGBA8_ETC2_EAC"},
    {0x9279, "GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC"},
    {0x8C00, "GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG"},
    {0x8C01, "GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG"},
    {0x8C02, "GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG"},
    {0x8C03, "GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG"},
    {0x8056, "GL_RGBA4"},
    {0x8057, "GL_RGB5_A1"},
    {0x8040, "GL_LUMINANCE8"},
    {0x8045, "GL_LUMINANCE8_ALPHA8"},
    {0x1909, "GL_LUMINANCE"},
    {0x190A, "GL_LUMINANCE_ALPHA"},
    {0x8F94, "GL_R8_SNORM"},
    {0x8F96, "GL_RGB8_SNORM"},
    {0x8F97, "GL_RGBA8_SNORM"},
    {0x8054, "GL_RGB16"},
    {0x881B, "GL_RGB16F"},
    {0x8815, "GL_RGB32F"},
};

// "GL_COMPRESSED_RGB8_ETC2 (0x9274)", or the bare number for one without a name here.
std::string glName(std::uint32_t value) {
  // OpenGL's own spelling: four digits for its 16-bit values.
  const std::string number = "0x" + hexDigits(value, value > 0xFFFF ? 8 : 4, HexCase::Upper);
  for (const auto& known : kRefusedNames) {
    if (known.value == value) return std::string(known.name) + " (" + number + ")";
  }
  for (const std::uint32_t first : {kGlAstcFirst, kGlAstcSrgbFirst}) {
    if (value >= first && value - first < kAstcSizes) {
      return std::string(first == kGlAstcFirst ? "GL_COMPRESSED_RGBA_ASTC_"
                                               : "GL_COMPRESSED_SRGB8_ALPHA8_ASTC_") +
             kAstcSizeNames[value - first] + "_KHR (" + number + ")";
    }
  }
  return "glInternalFormat " + number;
}

// The format of the header's OpenGL numbers, and whether it is BC1 declared opaque.
std::optional<TextureFormat> formatOf(const Ktx1Header& header, bool& opaqueBc1) {
  opaqueBc1 = false;
  if (header.glType == 0) {
    for (const auto& known : kCompressedFormats) {
      if (known.internalFormat == header.glInternalFormat) {
        opaqueBc1 = known.opaqueBc1;
        return known.texture;
      }
    }
    const std::uint32_t value = header.glInternalFormat;
    if (value >= kGlAstcFirst && value - kGlAstcFirst < kAstcSizes) {
      return static_cast<TextureFormat>(FormatASTC4x4 + (value - kGlAstcFirst));
    }
    if (value >= kGlAstcSrgbFirst && value - kGlAstcSrgbFirst < kAstcSizes) {
      return static_cast<TextureFormat>(FormatASTC4x4Srgb + (value - kGlAstcSrgbFirst));
    }
    return std::nullopt;
  }
  for (const auto& known : kPlainFormats) {
    if (known.internalFormat == header.glInternalFormat && known.format == header.glFormat &&
        known.type == header.glType) {
      return known.texture;
    }
  }
  return std::nullopt;
}

// Bytes of one value the file's byte order applies to: the size of glType's values.
std::uint32_t valueBytes(std::uint32_t glType) {
  switch (glType) {
    case kUnsignedShort:
    case kHalfFloat:
    case kHalfFloatOes:
    case kUnsignedShort565:
      return 2;
    case kFloat:
    case kUnsignedInt2101010Rev:
    case kUnsignedInt10f11f11fRev:
    case kUnsignedInt5999Rev:
      return 4;
    default:
      return 1;
  }
}

std::uint64_t roundUp4(std::uint64_t bytes) { return (bytes + 3) / 4 * 4; }

// The surfaces the header declares.
KtxShape shapeOf(const Ktx1Header& header) {
  return {header.pixelWidth, std::max<std::uint32_t>(header.pixelHeight, 1), header.numberOfFaces,
          header.numberOfArrayElements, std::max<std::uint32_t>(header.numberOfMipmapLevels, 1)};
}

// Reads the levels that follow the key/value data into `textures`, one per surface.
class LevelReader {
 public:
  LevelReader(const std::vector<std::uint8_t>& bytes, const Ktx1Header& fields,
              const FormatInfo& format, bool swapped)
      : file(bytes), header(fields), info(format), swap(swapped) {}

  bool read(std::size_t start, std::vector<InputTexture>& textures, std::string& problem) {
    std::uint64_t at = start;
    const std::uint32_t levels = std::max<std::uint32_t>(header.numberOfMipmapLevels, 1);
    for (std::uint32_t level = 0; level < levels; ++level) {
      if (!readLevel(level, at, textures, problem)) return false;
    }
    return true;
  }

 private:
  bool readLevel(std::uint32_t level, std::uint64_t& at, std::vector<InputTexture>& textures,
                 std::string& problem) {
    const std::string where = "malformed KTX: mip level " + std::to_string(level) + " ";
    if (!inside(at, 4, file.size())) {
      problem = where + "lies past the end of the file";
      return false;
    }
    std::uint32_t imageSize = TextureCache::decodeU32(file.data() + at);
    if (swap) imageSize = swapBytes(imageSize);
    at += 4;
    const std::uint32_t width = levelDimension(header.pixelWidth, level);
    const std::uint32_t height =
        levelDimension(std::max<std::uint32_t>(header.pixelHeight, 1), level);
    const std::uint64_t surfaceBytes = levelByteCount(info, width, height);
    if (surfaceBytes > 0xFFFFFFFFu) {
      problem = "a mip level is too large for a cache level";
      return false;
    }
    // Plain rows are stored padded to four bytes; rows of blocks as they are.
    const std::uint64_t rowBytes = info.blocks ? 0 : std::uint64_t{width} * info.bytes;
    const std::uint64_t storedRow = roundUp4(rowBytes);
    const std::uint64_t storedSurface = info.blocks ? surfaceBytes : storedRow * height;
    // A cube map that is no array gives the size of one face, each face padded to four bytes.
    const bool faceByFace = header.numberOfFaces == 6 && header.numberOfArrayElements == 0;
    const std::uint64_t stride = faceByFace ? roundUp4(storedSurface) : storedSurface;
    const std::uint64_t expected = faceByFace ? storedSurface : storedSurface * textures.size();
    if (imageSize != expected) {
      problem = where + "holds " + std::to_string(imageSize) + " bytes, not the " +
                std::to_string(expected) + " its size calls for";
      return false;
    }
    if (!inside(at, stride * textures.size(), file.size())) {
      problem = where + "lies past the end of the file";
      return false;
    }
    for (auto& texture : textures) {
      std::vector<std::uint8_t> bytes;
      bytes.reserve(static_cast<std::size_t>(surfaceBytes));
      const std::uint8_t* surface = file.data() + at;
      if (info.blocks) {
        bytes.assign(surface, surface + surfaceBytes);
      } else {
        for (std::uint32_t row = 0; row < height; ++row) {
          const std::uint8_t* begin = surface + row * storedRow;
          bytes.insert(bytes.end(), begin, begin + rowBytes);
        }
      }
      if (swap) swapValues(bytes);
      texture.image.levels.push_back(std::move(bytes));
      at += stride;
    }
    at = roundUp4(at);  // the level's padding
    return true;
  }

  // Each value of the file's other byte order turned around in place.
  void swapValues(std::vector<std::uint8_t>& bytes) const {
    const std::uint32_t size = valueBytes(header.glType);
    if (size == 1) return;
    for (std::size_t i = 0; i + size <= bytes.size(); i += size) {
      std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                   bytes.begin() + static_cast<std::ptrdiff_t>(i + size));
    }
  }

  const std::vector<std::uint8_t>& file;
  const Ktx1Header& header;
  const FormatInfo& info;
  const bool swap;
};

}  // namespace

bool hasKtx1Identifier(const std::vector<std::uint8_t>& file) {
  return file.size() >= sizeof kKtx1Identifier &&
         std::memcmp(file.data(), kKtx1Identifier, sizeof kKtx1Identifier) == 0;
}

bool decodeKtx1(const std::vector<std::uint8_t>& file, std::uint64_t maxPixels,
                std::vector<InputTexture>& textures, std::string& problem, LostProperties* lost) {
  const auto refuse = [&problem](std::string why) {
    problem = std::move(why);
    return false;
  };
  textures.clear();
  if (!hasKtx1Identifier(file)) return refuse("not a KTX file (no KTX 1 identifier)");
  if (file.size() < kHeaderBytes) return refuse("malformed KTX: the header is cut short");
  WordReader words(file.data() + sizeof kKtx1Identifier);
  const std::uint32_t order = words.u32();
  if (order != kSameOrder && order != kOtherOrder) {
    return refuse("malformed KTX: its endianness word is " + hexWord(order, HexCase::Upper));
  }
  const bool swap = order == kOtherOrder;
  const auto next = [&words, swap] {
    const std::uint32_t word = words.u32();
    return swap ? swapBytes(word) : word;
  };
  Ktx1Header header{};
  for (std::uint32_t* field :
       {&header.glType, &header.glTypeSize, &header.glFormat, &header.glInternalFormat,
        &header.glBaseInternalFormat, &header.pixelWidth, &header.pixelHeight, &header.pixelDepth,
        &header.numberOfArrayElements, &header.numberOfFaces, &header.numberOfMipmapLevels,
        &header.bytesOfKeyValueData}) {
    *field = next();
  }
  bool opaqueBc1 = false;
  const std::optional<TextureFormat> format = formatOf(header, opaqueBc1);
  const FormatInfo* info = format ? findFormat(*format) : nullptr;
  if (info == nullptr) {
    return refuse("unsupported KTX pixel format " + glName(header.glInternalFormat));
  }
  if (header.glType != 0 && header.glTypeSize != valueBytes(header.glType)) {
    return refuse("malformed KTX: a glTypeSize of " + std::to_string(header.glTypeSize) +
                  " for its glType");
  }
  if (header.pixelDepth > 1) return refuse("volume textures are not supported");
  const KtxShape shape = shapeOf(header);
  if (!checkKtxShape(shape, "KTX", maxPixels, problem)) return false;
  if (!inside(kHeaderBytes, header.bytesOfKeyValueData, file.size())) {
    return refuse("malformed KTX: its key/value data runs past the end of the file");
  }
  textures = ktxSurfaces(shape, *format);
  LevelReader levels(file, header, *info, swap);
  if (!levels.read(kHeaderBytes + header.bytesOfKeyValueData, textures, problem)) {
    textures.clear();
    return false;
  }
  if (lost != nullptr) {
    *lost = LostProperties{};
    // "S=r,T=d": rows go down, the first stored is the top one; "T=u": the first is the bottom.
    const std::optional<std::string> orientation =
        ktxValue(file.data() + kHeaderBytes, header.bytesOfKeyValueData, "KTXorientation", swap);
    lost->bottomUp = orientation && orientation->find("T=u") != std::string::npos;
    lost->opaqueBc1 = opaqueBc1;
  }
  return true;
}

}  // namespace zib_tool
