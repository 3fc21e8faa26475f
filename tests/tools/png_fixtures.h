#ifndef ZIB_TESTS_TOOLS_PNG_FIXTURES_H
#define ZIB_TESTS_TOOLS_PNG_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

namespace zib_test {

// One chunk of a PNG: its type and data (length and CRC are added when it is written).
struct PngChunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// A PNG laid out by hand: IHDR, `extra` chunks, one IDAT holding `rows` (the samples of each
// row, big-endian for 16 bits, without filter bytes) zlib-compressed, IEND.
std::vector<std::uint8_t> pngFile(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                                  std::uint8_t colourType, const std::vector<std::uint8_t>& rows,
                                  const std::vector<PngChunk>& extra = {});

// Chunks as they are written: length, type, data, CRC.
std::vector<std::uint8_t> pngChunkBytes(const PngChunk& chunk);

// A gAMA chunk of 100000 times `gamma`, and an iCCP chunk with an empty profile.
PngChunk gammaChunk(std::uint32_t scaledGamma);
PngChunk iccChunk(const std::string& profileName);

}  // namespace zib_test

#endif  // ZIB_TESTS_TOOLS_PNG_FIXTURES_H
