#include "zib/images/png_io.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "zib/images/png_chunks.h"
#include "zib/images/stream_bounds.h"

// The decoder and encoder are compiled here, private to this file, with PNG only.
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBIW_ZLIB_COMPRESS zibPngCompress
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION

namespace {
unsigned char* zibPngCompress(unsigned char* data, int length, int* outLength, int quality);
}

#include <stb_image.h>
#include <stb_image_write.h>

namespace {

// PNG's compressed stream through zlib (smaller than the encoder's own deflate).
unsigned char* zibPngCompress(unsigned char* data, int length, int* outLength, int quality) {
  uLongf size = compressBound(static_cast<uLong>(length));
  auto* out = static_cast<unsigned char*>(std::malloc(size));
  if (out == nullptr) return nullptr;
  if (compress2(out, &size, data, static_cast<uLong>(length), std::clamp(quality, 1, 9)) != Z_OK) {
    std::free(out);
    return nullptr;
  }
  *outLength = static_cast<int>(size);
  return out;
}

}  // namespace

namespace zib_tool {
namespace {

// Pixels stb allocated go back to stb.
struct StbFree {
  void operator()(void* pixels) const { stbi_image_free(pixels); }
};

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// PNG's rules of precedence: an ICC profile or an sRGB chunk first, then gAMA.
ColourSpace colourOf(const PngChunks& chunks) {
  if (chunks.hasIccProfile) {
    return lowered(chunks.iccProfileName).find("linear") != std::string::npos ? ColourSpace::Linear
                                                                              : ColourSpace::Srgb;
  }
  if (chunks.hasSrgb) return ColourSpace::Srgb;
  if (chunks.hasGamma && chunks.gamma >= 90000 && chunks.gamma <= 110000) {
    return ColourSpace::Linear;
  }
  return ColourSpace::Srgb;
}

// A gAMA that decides alone and is near neither 1.0 (linear) nor 1/2.2 (sRGB, 0.45455).
std::string colourDoubtOf(const PngChunks& chunks) {
  if (chunks.hasIccProfile || chunks.hasSrgb || !chunks.hasGamma) return "";
  const std::uint32_t gamma = chunks.gamma;
  if ((gamma >= 90000 && gamma <= 110000) || (gamma >= 43000 && gamma <= 48000)) return "";
  std::string digits = std::to_string(gamma % 100000);
  digits.insert(0, 5 - std::min<std::size_t>(5, digits.size()), '0');
  std::string doubt = "a gAMA of ";
  return doubt.append(std::to_string(gamma / 100000))
      .append(".")
      .append(digits)
      .append(", neither 1.0 nor 1/2.2");
}

std::string sizeText(const PngChunks& chunks) {
  return std::to_string(chunks.width) + " x " + std::to_string(chunks.height) + " pixels";
}

// What the chunks claim against the limits and against what the file can hold, before any
// memory is taken for pixels: a side or pixel count beyond the limits, rows the compressed
// data cannot fill, a level beyond 4 GiB, or a file stb cannot be handed.
bool withinLimits(const std::vector<std::uint8_t>& file, const PngChunks& chunks,
                  const PngLimits& limits, std::uint32_t sampleBytes, std::string& problem) {
  const std::uint64_t pixelCount = std::uint64_t{chunks.width} * chunks.height;
  if (chunks.width > limits.maxSide || chunks.height > limits.maxSide) {
    problem = "PNG of " + sizeText(chunks) + "; the largest side a texture can have is " +
              std::to_string(limits.maxSide);
    return false;
  }
  if (pixelCount > limits.maxPixels) {
    problem = "PNG of " + sizeText(chunks) + ", more than --max-pixels " +
              std::to_string(limits.maxPixels);
    return false;
  }
  // Every row stores a filter byte and its samples; the compressed data cannot hold more.
  const std::uint64_t rowBytes =
      1 + (std::uint64_t{chunks.width} * chunks.channelsStored() * chunks.bitDepth + 7) / 8;
  if (chunks.height * rowBytes > mostInflatedBytes(chunks.imageDataBytes)) {
    problem = "PNG claims " + sizeText(chunks) + " but holds only " +
              std::to_string(chunks.imageDataBytes) + " bytes of image data";
    return false;
  }
  if (pixelCount * 4 * sampleBytes > 0xFFFFFFFFu) {
    problem = "PNG of " + sizeText(chunks) + " is too large for a cache level";
    return false;
  }
  if (file.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    problem = "PNG file larger than 2 GiB";
    return false;
  }
  return true;
}

// stb's RGBA samples into `image`: 8-bit ones as they are; 16-bit ones kept little-endian
// when the image holds two bytes a sample, otherwise rounded to the nearest 8-bit value.
void copySamples(const void* pixels, bool sixteen, std::size_t samples, PixelImage& image) {
  if (!sixteen) {
    const auto* bytes = static_cast<const std::uint8_t*>(pixels);
    image.pixels.assign(bytes, bytes + samples);
    return;
  }
  const auto* values = static_cast<const std::uint16_t*>(pixels);
  image.pixels.resize(samples * image.sampleBytes);
  for (std::size_t i = 0; i < samples; ++i) {
    const std::uint32_t v = values[i];
    if (image.sampleBytes == 2) {
      image.pixels[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
      image.pixels[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    } else {
      image.pixels[i] = static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
    }
  }
}

}  // namespace

bool decodePng(const std::vector<std::uint8_t>& file, const PngLimits& limits, bool keep16,
               DecodedPng& decoded, std::string& problem) {
  PngChunks chunks;
  if (!readPngChunks(file, chunks, problem)) return false;
  const bool sixteen = chunks.bitDepth == 16;
  const std::uint32_t sampleBytes = sixteen && keep16 ? 2 : 1;
  if (!withinLimits(file, chunks, limits, sampleBytes, problem)) return false;

  int width = 0, height = 0, channels = 0;
  const int length = static_cast<int>(file.size());
  std::unique_ptr<void, StbFree> pixels(
      sixteen ? static_cast<void*>(
                    stbi_load_16_from_memory(file.data(), length, &width, &height, &channels, 4))
              : static_cast<void*>(
                    stbi_load_from_memory(file.data(), length, &width, &height, &channels, 4)));
  if (!pixels) {
    problem = std::string("malformed PNG: ") + stbi_failure_reason();
    return false;
  }
  if (static_cast<std::uint32_t>(width) != chunks.width ||
      static_cast<std::uint32_t>(height) != chunks.height) {
    problem = "malformed PNG: its size changed while it was decoded";
    return false;
  }
  PixelImage& image = decoded.image;
  image.width = chunks.width;
  image.height = chunks.height;
  image.sampleBytes = sampleBytes;
  copySamples(pixels.get(), sixteen, std::size_t{chunks.width} * chunks.height * 4, image);
  decoded.colour = colourOf(chunks);
  decoded.colourDoubt = colourDoubtOf(chunks);
  return true;
}

bool decodePng(const std::vector<std::uint8_t>& file, std::uint32_t maxDimension, PixelImage& rgba,
               std::string& problem) {
  PngLimits limits;
  limits.maxSide = maxDimension;
  DecodedPng decoded;
  if (!decodePng(file, limits, false, decoded, problem)) return false;
  rgba = std::move(decoded.image);
  return true;
}

bool encodePng(const PixelImage& source, PngLayout layout, std::vector<std::uint8_t>& file,
               std::string& problem) {
  const std::uint32_t channels = layout == PngLayout::Gray ? 1 : 4;
  const std::uint64_t expected = std::uint64_t{source.width} * source.height * channels;
  if (source.sampleBytes != 1 || source.pixels.size() != expected || source.width == 0 ||
      source.height == 0) {
    problem = "pixel data does not match the image size";
    return false;
  }
  if (expected > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) / 2) {
    problem = "cannot encode PNG: the image is too large";
    return false;
  }
  const std::vector<std::uint8_t>* pixels = &source.pixels;
  std::vector<std::uint8_t> swapped;
  if (layout == PngLayout::Bgra) {
    swapped = source.pixels;
    for (std::size_t i = 0; i + 3 < swapped.size(); i += 4) std::swap(swapped[i], swapped[i + 2]);
    pixels = &swapped;
  }
  int size = 0;
  // zlib's own default: its higher levels cost several times the time for a few percent.
  stbi_write_png_compression_level = 6;
  std::unique_ptr<unsigned char, StbFree> encoded(stbi_write_png_to_mem(
      pixels->data(), static_cast<int>(source.width * channels), static_cast<int>(source.width),
      static_cast<int>(source.height), static_cast<int>(channels), &size));
  if (!encoded) {
    problem = "cannot encode PNG: out of memory";
    return false;
  }
  file.assign(encoded.get(), encoded.get() + size);
  return true;
}

}  // namespace zib_tool
