#include "zib/images/texture_encoding.h"

#include <utility>

#include "zib/images/level_image.h"
#include "zib/images/png_io.h"
#include "zib/images/texture_format.h"
#include "zib/tool_error.h"

namespace zib_tool {
namespace {

// True when a plain format carries more than an 8-bit RGBA pixel can hold.
bool widerThanEightBits(const PixelLayout& layout) {
  if (layout.encoding == Encoding::Float) return true;
  for (std::uint32_t i = 0; i < layout.count; ++i) {
    if (layout.channels[i].length > 8) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> encodeTexture(TextureImage& image, const OutputFormat& format,
                                         unsigned threads, const std::string& subject) {
  const FormatInfo* info = findFormat(image.format);
  if (info == nullptr || image.format == format.linear || image.format == format.srgb) {
    return std::nullopt;
  }
  if (info->blocks) {
    return "already " + formatName(image.format) + ", kept as it is (block-compressed levels " +
           "are not encoded again)";
  }
  const zib_api::TextureFormat target =
      info->colour == ColourSpace::Srgb ? format.srgb : format.linear;
  const bool rgba8 = inColourSpace(image.format, ColourSpace::Linear) == zib_api::FormatRGBA8;
  const PixelLayout* layout = findPixelLayout(image.format);
  const bool rounded = layout != nullptr && widerThanEightBits(*layout);
  // Coverage alone (A8) is alpha over black, as it is sampled, not the grey a preview shows.
  const bool coverage =
      layout != nullptr && layout->count == 1 && layout->channels[0].channel == Channel::Alpha;
  for (std::size_t n = 0; n < image.levels.size(); ++n) {
    const std::uint32_t width = levelDimension(image.width, static_cast<std::uint32_t>(n));
    const std::uint32_t height = levelDimension(image.height, static_cast<std::uint32_t>(n));
    PixelImage pixels;
    if (!rgba8) {
      std::string problem;
      if (!levelToRgba(image.format, width, height, image.levels[n], pixels, problem)) {
        fail(subject, problem);
      }
      for (std::size_t i = 0; coverage && i < pixels.pixels.size(); i += 4) {
        pixels.pixels[i + 3] = pixels.pixels[i];
        pixels.pixels[i] = pixels.pixels[i + 1] = pixels.pixels[i + 2] = 0;
      }
    }
    const std::uint8_t* rgba = rgba8 ? image.levels[n].data() : pixels.pixels.data();
    image.levels[n] = format.encoder->encode(rgba, width, height, target, threads);
  }
  const std::string from = formatName(image.format);
  image.format = target;
  std::string note;
  if (rounded) {
    note =
        from + " samples rounded to 8 bits (floats clamped to 0..1) to make " + formatName(target);
  }
  // A format without an sRGB variant holds the encoded samples as they are: right for data
  // that only carries an sRGB chunk, wrong for colour, and its mips were filtered as colour.
  if (info->colour == ColourSpace::Srgb && format.srgb == format.linear) {
    if (!note.empty()) note += "; ";
    // Appended, as GCC 12 at -O2 warns falsely about a literal + a temporary string.
    note.append("sRGB samples stored as they are in ")
        .append(formatName(target))
        .append(", which has no sRGB variant (--linear takes the file as data, mips included)");
  }
  if (note.empty()) return std::nullopt;
  return note;
}

}  // namespace zib_tool
