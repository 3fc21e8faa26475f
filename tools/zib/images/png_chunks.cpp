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

// One chunk as the file frames it: a length, a four-letter type, the data, a CRC of type and
// data. All of PNG is big-endian.
struct Chunk {
  static constexpr std::size_t kFrameBytes = 12;  // length, type, CRC

  std::uint32_t length = 0;
  std::string type;
  const std::uint8_t* data = nullptr;
};

// The IHDR chunk's thirteen bytes.
struct ImageHeader {
  static constexpr std::uint32_t kBytes = 13;

  std::uint32_t width;
  std::uint32_t height;
  std::uint8_t bitDepth;
  std::uint8_t colourType;
  std::uint8_t compressionMethod;  // 0, the one there is
  std::uint8_t filterMethod;       // 0, the one there is
  std::uint8_t interlaceMethod;    // 0 none, 1 Adam7

  static ImageHeader read(const std::uint8_t* data) {
    return {readBe32(data), readBe32(data + 4), data[8], data[9], data[10], data[11], data[12]};
  }
};

// The chunk at `at`, once it lies inside the file whole and its CRC holds.
bool readChunk(const std::vector<std::uint8_t>& file, std::size_t at, Chunk& chunk,
               std::string& problem) {
  if (file.size() - at < Chunk::kFrameBytes) {
    problem = "malformed PNG: the file ends before its IEND chunk";
    return false;
  }
  chunk.length = readBe32(&file[at]);
  chunk.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
  if (chunk.length > kMaxChunkLength || file.size() - at - Chunk::kFrameBytes < chunk.length) {
    problem = "malformed PNG: the file ends inside its '" + chunk.type + "' chunk";
    return false;
  }
  chunk.data = &file[at + 8];
  const uLong crc = crc32(crc32(0, nullptr, 0), &file[at + 4], 4 + chunk.length);
  if (crc != readBe32(chunk.data + chunk.length)) {
    problem = "malformed PNG: CRC error in its '" + chunk.type + "' chunk";
    return false;
  }
  return true;
}

// What one chunk before IEND claims, into `chunks`; chunks of other types are passed over.
bool takeChunk(const Chunk& chunk, PngChunks& chunks, std::string& problem) {
  const std::uint8_t* data = chunk.data;
  if (chunk.type == "IHDR") {
    if (chunk.length != ImageHeader::kBytes) {
      problem = "malformed PNG: IHDR of " + std::to_string(chunk.length) + " bytes";
      return false;
    }
    const ImageHeader header = ImageHeader::read(data);
    chunks.width = header.width;
    chunks.height = header.height;
    chunks.bitDepth = header.bitDepth;
    chunks.colourType = header.colourType;
    chunks.interlaced = header.interlaceMethod != 0;
    if (!validDepth(chunks.colourType, chunks.bitDepth) || header.compressionMethod != 0 ||
        header.filterMethod != 0 || header.interlaceMethod > 1) {
      problem = "malformed PNG: IHDR names no valid image layout";
      return false;
    }
  } else if (chunk.type == "IDAT") {
    chunks.imageDataBytes += chunk.length;
  } else if (chunk.type == "sRGB") {
    chunks.hasSrgb = true;
  } else if (chunk.type == "gAMA" && chunk.length == 4) {
    chunks.hasGamma = true;
    chunks.gamma = readBe32(data);
  } else if (chunk.type == "iCCP") {
    chunks.hasIccProfile = true;
    const std::uint8_t* end = std::find(data, data + chunk.length, 0);
    chunks.iccProfileName.assign(reinterpret_cast<const char*>(data),
                                 static_cast<std::size_t>(end - data));
  }
  return true;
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
    Chunk chunk;
    if (!readChunk(file, at, chunk, problem)) return false;
    if (first != (chunk.type == "IHDR")) {
      problem = "malformed PNG: IHDR is not its first chunk";
      return false;
    }
    if (chunk.type == "IEND") break;
    if (!takeChunk(chunk, chunks, problem)) return false;
    first = false;
    at += Chunk::kFrameBytes + std::size_t{chunk.length};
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
