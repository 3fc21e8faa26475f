#include "zib/inputs/data_file_plan.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "format/cache_index.h"
#include "format/texture_rules.h"
#include "zib/files/wide_path.h"
#include "zib/images/dds_header.h"
#include "zib/images/ktx2.h"
#include "zib/images/ktx2_header.h"
#include "zib/images/mip_chain.h"
#include "zib/images/png_chunks.h"
#include "zib/images/stream_bounds.h"

namespace zib_tool {
namespace {

// A KTX2 header and the longest level index.
constexpr std::size_t kHeadBytes =
    Ktx2Header::kIdentifierBytes + Ktx2Header::kBytes + Ktx2Level::kBytes * 32;

std::vector<std::uint8_t> head(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  std::vector<std::uint8_t> bytes(kHeadBytes);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

// Every level of a chain down to 1 x 1, in the blocks of `format`'s layout.
std::uint64_t blockChainBytes(std::uint32_t width, std::uint32_t height,
                              zib_api::TextureFormat format) {
  const TextureCache::TextureLayout* layout = TextureCache::findTextureLayout(format);
  std::uint64_t total = 0;
  for (std::uint32_t level = 0; level < TextureCache::fullChainLength(width, height); ++level) {
    total += TextureCache::levelByteCount(*layout, width, height, level);
  }
  return total;
}

// Every level of a chain down to 1 x 1.
std::uint64_t chainBytes(std::uint32_t width, std::uint32_t height, std::uint32_t pixelBytes) {
  std::uint64_t total = 0;
  for (std::uint32_t level = 0;; ++level) {
    total +=
        std::uint64_t{levelDimension(width, level)} * levelDimension(height, level) * pixelBytes;
    if (levelDimension(width, level) == 1 && levelDimension(height, level) == 1) return total;
  }
}

// A PNG file's IHDR; no width when `bytes` begin no PNG file.
PngChunks pngHeader(const std::vector<std::uint8_t>& bytes) {
  PngChunks chunks;
  if (bytes.size() < 8 || std::memcmp(bytes.data(), "\x89PNG", 4) != 0) return chunks;
  // Only the header: the chunk walk stops at the end of what was read.
  std::string ignored;
  const std::vector<std::uint8_t> header(
      bytes.begin(),
      bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(33, bytes.size())));
  readPngChunks(header, chunks, ignored);
  return chunks;
}

}  // namespace

std::uint64_t inputBytesBound(const std::string& path, const InputOptions& options,
                              const TextureCache::LevelEncoding& encoding,
                              const OutputFormat* format) {
  std::error_code error;
  const std::uint64_t fileSize = std::filesystem::file_size(fsPath(path), error);
  if (error) return 0;
  const std::vector<std::uint8_t> bytes = head(path);
  // A DDS file holds its levels as they are stored, after a header of 128 bytes (148 with
  // a DX10 header); anything else is bounded by its size as well.
  std::uint64_t raw = fileSize;
  constexpr std::size_t kDdsHead = DdsHeader::kSignatureBytes + DdsHeader::kBytes;
  if (bytes.size() >= kDdsHead && std::memcmp(bytes.data(), "DDS ", 4) == 0) {
    const DdsHeader header = DdsHeader::read(bytes.data() + DdsHeader::kSignatureBytes);
    const bool dx10 = header.pixelFormat.fourCC == fourCC("DX10");
    raw -= std::min<std::uint64_t>(raw, dx10 ? kDdsHead + DdsDx10Header::kBytes : kDdsHead);
  }
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0) {
    const PngChunks chunks = pngHeader(bytes);
    const std::uint32_t pixelBytes = chunks.bitDepth == 16 && options.keep16 ? 8 : 4;
    if (chunks.width == 0 || chunks.height == 0) {
      raw = 0;
    } else if (format != nullptr) {
      raw = blockChainBytes(chunks.width, chunks.height, format->linear);
    } else {
      raw = chainBytes(chunks.width, chunks.height, pixelBytes);
    }
  } else if (hasKtx2Identifier(bytes) &&
             bytes.size() >= Ktx2Header::kIdentifierBytes + Ktx2Header::kBytes) {
    const Ktx2Header header = Ktx2Header::read(bytes.data() + Ktx2Header::kIdentifierBytes);
    const std::uint32_t levels = std::max<std::uint32_t>(1, header.levelCount);
    const std::size_t index = Ktx2Header::kIdentifierBytes + Ktx2Header::kBytes;
    if (header.supercompressionScheme != 0 &&
        index + Ktx2Level::kBytes * std::size_t{levels} <= bytes.size()) {
      // Supercompressed: the level index gives what each level inflates to. A claim past what
      // its stream can yield is refused when the file is read, so it sizes nothing here.
      raw = 0;
      for (std::uint32_t level = 0; level < levels; ++level) {
        const Ktx2Level entry = Ktx2Level::read(bytes.data() + index + Ktx2Level::kBytes * level);
        const std::uint64_t stream = std::min(entry.byteLength, fileSize);
        const std::uint64_t most = header.supercompressionScheme == kKtx2Zlib
                                       ? mostInflatedBytes(stream)
                                       : mostZstdBytes(stream);
        raw += std::min(entry.uncompressedByteLength, most);
      }
    }
  }
  if (encoding.codecId == TextureCache::kStoredAsIs) return raw;
  // The worst cases, when every block is stored: zlib's 5 bytes for every block of up to
  // 16 KiB, and its frame, per level; libdeflate's 5 bytes for every 5000 bytes (its shortest
  // block), and its frame, per level. Any other codec: the room its encode is given.
  if (encoding.codecId != TextureCache::kZipCodecId) return raw + raw / 4 + 64 * 128;
  const auto compressor = static_cast<TextureCache::ZipCompressor>(encoding.options.compressor);
  if (compressor == TextureCache::ZipCompressor::Libdeflate) return raw + raw / 1000 + 64 * 25;
  return raw + raw / 16000 * 5 + 64 * 17;
}

std::uint64_t inputMemoryBound(const std::string& path, const InputOptions& options) {
  std::error_code error;
  const std::uint64_t fileSize = std::filesystem::file_size(fsPath(path), error);
  const PngChunks header = pngHeader(head(path));
  // A PNG's chain is filtered from level 0; other files carry theirs.
  const std::uint64_t working = header.width == 0 || header.height == 0
                                    ? 0
                                    : mipChainWorkingBytes(header.width, header.height);
  return (error ? 0 : fileSize) + working +
         inputBytesBound(path, options, TextureCache::LevelEncoding{});
}

namespace {

std::vector<TextureCache::NamedBytes> namedBounds(const std::vector<NamedInput>& inputs,
                                                  const std::vector<std::uint64_t>& bounds) {
  std::vector<TextureCache::NamedBytes> named;
  named.reserve(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) named.push_back({inputs[i].name, bounds[i]});
  return named;
}

}  // namespace

std::vector<std::uint64_t> dataFileBounds(const std::vector<NamedInput>& inputs,
                                          const std::vector<std::uint64_t>& bounds,
                                          std::uint32_t dataFileCount) {
  return TextureCache::dataFileSums(namedBounds(inputs, bounds), dataFileCount);
}

std::optional<std::uint32_t> fewestDataFiles(const std::vector<NamedInput>& inputs,
                                             const std::vector<std::uint64_t>& bounds,
                                             std::uint64_t largest, std::uint32_t maxCount) {
  const std::uint32_t count =
      TextureCache::fewestDataFiles(namedBounds(inputs, bounds), largest, maxCount);
  if (count == 0) return std::nullopt;
  return count;
}

}  // namespace zib_tool
