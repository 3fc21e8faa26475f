#ifndef ZIB_TOOLS_ZIB_PNG_CHUNKS_H
#define ZIB_TOOLS_ZIB_PNG_CHUNKS_H

#include <cstdint>
#include <string>
#include <vector>

namespace zib_tool {

// What a PNG's chunks claim, read without decoding anything: the image header, the colour
// chunks and how many bytes of compressed image data follow.
struct PngChunks {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitDepth = 0;
  std::uint32_t colourType = 0;
  bool interlaced = false;
  bool hasSrgb = false;
  bool hasGamma = false;
  std::uint32_t gamma = 0;  // gAMA: 100000 times the file gamma
  bool hasIccProfile = false;
  std::string iccProfileName;
  std::uint64_t imageDataBytes = 0;  // all IDAT chunks together

  // Samples per pixel the colour type stores (palette: 1 index).
  std::uint32_t channelsStored() const;
};

// Walks the chunks from the signature to IEND. False with a reason for a file that is not a
// PNG, a chunk that runs past the end, a missing or bad IHDR, or no image data.
bool readPngChunks(const std::vector<std::uint8_t>& file, PngChunks& chunks, std::string& problem);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_PNG_CHUNKS_H
