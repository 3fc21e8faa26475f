#include "tools/png_fixtures.h"

#include <zlib.h>

#include <algorithm>

namespace zib_test {
namespace {

void putBe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<std::uint8_t> out(size);
  compress(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()));
  out.resize(size);
  return out;
}

}  // namespace

std::vector<std::uint8_t> pngChunkBytes(const PngChunk& chunk) {
  std::vector<std::uint8_t> out(4 + chunk.type.size());
  const auto length = static_cast<std::uint32_t>(chunk.data.size());
  for (int i = 0; i < 4; ++i)
    out[static_cast<std::size_t>(i)] = std::uint8_t(length >> (24 - 8 * i));
  std::copy(chunk.type.begin(), chunk.type.end(), out.begin() + 4);
  out.insert(out.end(), chunk.data.begin(), chunk.data.end());
  const uLong crc = crc32(crc32(0, nullptr, 0), out.data() + 4, static_cast<uInt>(out.size() - 4));
  putBe32(out, static_cast<std::uint32_t>(crc));
  return out;
}

std::vector<std::uint8_t> pngFile(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                                  std::uint8_t colourType, const std::vector<std::uint8_t>& rows,
                                  const std::vector<PngChunk>& extra) {
  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  putBe32(header, width);
  putBe32(header, height);
  header.insert(header.end(), {bitDepth, colourType, 0, 0, 0});
  auto append = [&file](const PngChunk& chunk) {
    const std::vector<std::uint8_t> bytes = pngChunkBytes(chunk);
    file.insert(file.end(), bytes.begin(), bytes.end());
  };
  append({"IHDR", header});
  for (const auto& chunk : extra) append(chunk);
  // Filter type 0 before every row.
  std::vector<std::uint8_t> filtered;
  const std::size_t rowBytes = height == 0 ? 0 : rows.size() / height;
  for (std::uint32_t y = 0; y < height; ++y) {
    filtered.push_back(0);
    filtered.insert(filtered.end(), rows.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                    rows.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes));
  }
  append({"IDAT", deflated(filtered)});
  append({"IEND", {}});
  return file;
}

PngChunk gammaChunk(std::uint32_t scaledGamma) {
  PngChunk chunk{"gAMA", {}};
  putBe32(chunk.data, scaledGamma);
  return chunk;
}

PngChunk iccChunk(const std::string& profileName) {
  PngChunk chunk{"iCCP", std::vector<std::uint8_t>(profileName.begin(), profileName.end())};
  chunk.data.push_back(0);  // end of the name
  chunk.data.push_back(0);  // compression method
  const std::vector<std::uint8_t> profile = deflated({0});
  chunk.data.insert(chunk.data.end(), profile.begin(), profile.end());
  return chunk;
}

}  // namespace zib_test
