#include "zib/images/png_chunks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace zib_tool {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

std::uint32_t readBe32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
         static_cast<std::uint32_t>(at[2]) << 8 | static_cast<std::uint32_t>(at[3]);
}

bool validDepth(std::uint32_t colourType, std::uint32_t depth) {
  switch (colourType) {
    case 0:  // grey
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:  // palette
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:  // RGB
    case 4:  // grey + alpha
    case 6:  // RGBA
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

}  // namespace

std::uint32_t PngChunks::channelsStored() const {
  switch (colourType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

bool readPngChunks(const std::vector<std::uint8_t>& file, PngChunks& chunks, std::string& problem) {
  if (file.size() < sizeof kSignature || std::memcmp(file.data(), kSignature, 8) != 0) {
    problem = "not a PNG file (no PNG signature)";
    return false;
  }
  std::size_t at = sizeof kSignature;
  bool first = true;
  while (true) {
    if (file.size() - at < 12) {
      problem = "malformed PNG: the file ends before its IEND chunk";
      return false;
    }
    const std::uint32_t length = readBe32(&file[at]);
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    if (length > kMaxChunkLength || file.size() - at - 12 < length) {
      problem = "malformed PNG: the file ends inside its '" + type + "' chunk";
      return false;
    }
    const std::uint8_t* data = &file[at + 8];
    const uLong crc = crc32(crc32(0, nullptr, 0), &file[at + 4], 4 + length);
    if (crc != readBe32(data + length)) {
      problem = "malformed PNG: CRC error in its '" + type + "' chunk";
      return false;
    }
    if (first != (type == "IHDR")) {
      problem = "malformed PNG: IHDR is not its first chunk";
      return false;
    }
    if (type == "IHDR") {
      if (length != 13) {
        problem = "malformed PNG: IHDR of " + std::to_string(length) + " bytes";
        return false;
      }
      chunks.width = readBe32(data);
      chunks.height = readBe32(data + 4);
      chunks.bitDepth = data[8];
      chunks.colourType = data[9];
      chunks.interlaced = data[12] != 0;
      if (!validDepth(chunks.colourType, chunks.bitDepth) || data[10] != 0 || data[11] != 0 ||
          data[12] > 1) {
        problem = "malformed PNG: IHDR names no valid image layout";
        return false;
      }
    } else if (type == "IDAT") {
      chunks.imageDataBytes += length;
    } else if (type == "sRGB") {
      chunks.hasSrgb = true;
    } else if (type == "gAMA" && length == 4) {
      chunks.hasGamma = true;
      chunks.gamma = readBe32(data);
    } else if (type == "iCCP") {
      chunks.hasIccProfile = true;
      const std::uint8_t* end = std::find(data, data + length, 0);
      chunks.iccProfileName.assign(reinterpret_cast<const char*>(data),
                                   static_cast<std::size_t>(end - data));
    } else if (type == "IEND") {
      break;
    }
    first = false;
    at += 12 + std::size_t{length};
  }
  if (chunks.width == 0 || chunks.height == 0) {
    problem = "malformed PNG: a side of 0 pixels";
    return false;
  }
  if (chunks.imageDataBytes == 0) {
    problem = "malformed PNG: no image data";
    return false;
  }
  return true;
}

}  // namespace zib_tool
