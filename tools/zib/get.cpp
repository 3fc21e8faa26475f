#include "zib/get.h"

#include <zib_api/zib_api.h>

#include <algorithm>

#include "format/header.h"
#include "zib/args.h"
#include "zib/blob_check.h"
#include "zib/cache_file.h"
#include "zib/cache_names.h"
#include "zib/file_io.h"
#include "zib/png_io.h"
#include "zib/text_escape.h"
#include "zib/texture_image.h"
#include "zib/tool_error.h"
#include "zib/wide_path.h"

namespace zib_tool {

const char kGetHelp[] =
    "usage: zib get BASE NAME WIDTH HEIGHT -o FILE [--png]\n"
    "\n"
    "Fetches one mip level of the texture NAME from the cache BASE through the library's\n"
    "Reader, chosen as a host would choose it: by the larger of WIDTH and HEIGHT. Writes the\n"
    "level's bytes as they are, or a PNG image with --png (textures of format RGBA8, BGRA8\n"
    "or R8).\n"
    "\n"
    "  -o, --output FILE  where to write the level ('-' for standard output)\n"
    "  --png              write a PNG image instead of the raw bytes\n"
    "  -h, --help         this text\n";

std::optional<std::uint32_t> levelForRequest(std::uint32_t textureWidth,
                                             std::uint32_t textureHeight, std::uint32_t width,
                                             std::uint32_t height) {
  const std::uint32_t largest = std::max(textureWidth, textureHeight);
  const std::uint32_t requested = std::max(width, height);
  if (requested == 0) return std::nullopt;
  std::uint32_t quotient = largest / requested;
  if (quotient == 0) return std::nullopt;
  std::uint32_t level = 0;
  while ((quotient & 1) == 0) {
    quotient >>= 1;
    ++level;
  }
  return level;
}

namespace {

PngLayout pngLayoutFor(std::uint32_t format, const std::string& subject) {
  switch (format) {
    case zib_api::FormatRGBA8:
      return PngLayout::Rgba;
    case zib_api::FormatBGRA8:
      return PngLayout::Bgra;
    case zib_api::FormatR8:
      return PngLayout::Gray;
    default:
      fail(subject, "format " + formatName(format) +
                        " cannot be shown as PNG (RGBA8, BGRA8 and R8 can); fetch it raw");
  }
}

}  // namespace

int runGet(const std::vector<std::string>& args, Console& console) {
  const ParsedArgs parsed("get", args, {{"output", 'o', true}, {"png"}, {"help", 'h'}});
  if (parsed.has("help")) {
    console.out << kGetHelp;
    return kExitOk;
  }
  const auto& operands = parsed.operands();
  if (operands.size() != 4) {
    fail("get", "expects BASE NAME WIDTH HEIGHT (see 'zib help get')");
  }
  if (!parsed.has("output")) fail("get", "needs -o FILE (use '-o -' for standard output)");
  const std::string& base = operands[0];
  const std::string& name = operands[1];
  const auto width = static_cast<std::uint32_t>(parseNumber(operands[2], "WIDTH", 1, 0xFFFFFFFF));
  const auto height = static_cast<std::uint32_t>(parseNumber(operands[3], "HEIGHT", 1, 0xFFFFFFFF));
  const std::string output = parsed.value("output");

  // The reader's view of the header, only to learn which level is asked for and its size.
  const std::wstring wideBase = widePathOrFail(base);
  TextureCache::CacheIndex index(wideBase, 0, 1);
  if (!TextureCache::loadHeader(index)) {
    fail(headerFileName(base), "no readable cache header (see 'zib verify')");
  }
  const std::string subject = "texture '" + displayName(name) + "'";
  const auto found = index.textures.find(name);
  if (found == index.textures.end()) fail(displayName(base), "no " + subject);
  const TextureCache::TextureEntry& entry = found->second;
  if (entry.storage != TextureCache::Raw && entry.storage != TextureCache::Encoded) {
    fail(subject, "stores no level bytes (storage " + storageName(entry.storage) + ")");
  }
  const auto level = levelForRequest(entry.width, entry.height, width, height);
  if (!level || *level >= entry.mipLevels.size()) {
    fail(subject, "has no level for " + operands[2] + " x " + operands[3] + " (level 0 is " +
                      std::to_string(entry.width) + " x " + std::to_string(entry.height) + ", " +
                      std::to_string(entry.mipLevels.size()) + " levels)");
  }
  const PngLayout layout = parsed.has("png") ? pngLayoutFor(entry.format, subject) : PngLayout{};
  // The level's claimed size is only believed once its stored bytes are known to be there.
  const std::string unreadable =
      "level " + std::to_string(*level) + " cannot be read from the data files";
  const TextureCache::BlobEntry& blob = entry.mipLevels[*level];
  DataFiles files(base);
  if (entry.dataFileIndex >= index.dataFileCount || !files.exists(entry.dataFileIndex)) {
    fail(subject, unreadable + ": data file " + std::to_string(entry.dataFileIndex) +
                      " is missing (see 'zib verify')");
  }
  const BlobUse use =
      entry.storage == TextureCache::Raw ? BlobUse::RawLevel : BlobUse::EncodedLevel;
  if (auto wrong = untrustedBlob(files, entry.dataFileIndex, blob, use)) {
    fail(subject, unreadable + ": " + *wrong + " (see 'zib verify')");
  }
  const std::uint32_t size = blob.decodedSize;

  std::vector<std::uint8_t> bytes(size);
  {
    zib_api::Reader reader(wideBase.c_str());
    if (!reader.getMipMap(name.c_str(), width, height, reinterpret_cast<char*>(bytes.data()),
                          size)) {
      fail(subject, unreadable + " (see 'zib verify')");
    }
  }
  if (parsed.has("png")) {
    PixelImage image;
    image.width = levelDimension(entry.width, *level);
    image.height = levelDimension(entry.height, *level);
    image.pixels = std::move(bytes);
    std::string problem;
    std::vector<std::uint8_t> file;
    if (!encodePng(image, layout, file, problem)) {
      fail(subject, "level " + std::to_string(*level) + " of " + std::to_string(size) +
                        " bytes is not a " + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + " image: " + problem);
    }
    bytes = std::move(file);
  }
  writeFileOrFail(output, bytes, console.out);
  return kExitOk;
}

}  // namespace zib_tool
