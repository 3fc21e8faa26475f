#include "zib/png_io.h"

#include <png.h>

#include <cstring>

namespace zib_tool {
namespace {

// png_image owns libpng's state between begin and finish; this frees it on every path.
class PngImageGuard {
 public:
  PngImageGuard() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~PngImageGuard() { png_image_free(&image); }
  PngImageGuard(const PngImageGuard&) = delete;
  PngImageGuard& operator=(const PngImageGuard&) = delete;

  png_image image;
};

}  // namespace

bool decodePng(const std::vector<std::uint8_t>& file, std::uint32_t maxDimension, PixelImage& rgba,
               std::string& problem) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < sizeof kSignature || std::memcmp(file.data(), kSignature, 8) != 0) {
    problem = "not a PNG file (no PNG signature)";
    return false;
  }
  PngImageGuard guard;
  png_image& image = guard.image;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
    problem = std::string("malformed PNG: ") + image.message;
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > maxDimension ||
      image.height > maxDimension) {
    problem = "PNG of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
              " pixels; the largest side a texture can have is " + std::to_string(maxDimension);
    return false;
  }
  // A level must fit the 32-bit sizes of the cache.
  if (std::uint64_t{image.width} * image.height * 4 > 0xFFFFFFFFu) {
    problem = "PNG of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
              " pixels is too large for a cache level";
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  rgba.width = image.width;
  rgba.height = image.height;
  rgba.pixels.assign(PNG_IMAGE_SIZE(image), 0);
  if (png_image_finish_read(&image, nullptr, rgba.pixels.data(), 0, nullptr) == 0) {
    problem = std::string("malformed PNG: ") + image.message;
    return false;
  }
  return true;
}

bool encodePng(const PixelImage& source, PngLayout layout, std::vector<std::uint8_t>& file,
               std::string& problem) {
  PngImageGuard guard;
  png_image& image = guard.image;
  image.width = source.width;
  image.height = source.height;
  image.format = layout == PngLayout::Gray   ? PNG_FORMAT_GRAY
                 : layout == PngLayout::Rgba ? PNG_FORMAT_RGBA
                                             : PNG_FORMAT_BGRA;
  if (source.pixels.size() != PNG_IMAGE_SIZE(image)) {
    problem = "pixel data does not match the image size";
    return false;
  }
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, source.pixels.data(), 0, nullptr) == 0) {
    problem = std::string("cannot encode PNG: ") + image.message;
    return false;
  }
  file.resize(size);
  if (png_image_write_to_memory(&image, file.data(), &size, 0, source.pixels.data(), 0, nullptr) ==
      0) {
    problem = std::string("cannot encode PNG: ") + image.message;
    return false;
  }
  file.resize(size);
  return true;
}

}  // namespace zib_tool
