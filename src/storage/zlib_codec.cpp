#include <zlib.h>

#include <algorithm>
#include <cstdint>

#if defined(ZIB_API_USE_LIBDEFLATE)
#include <libdeflate.h>

#include "storage/spare_slots.h"
#endif

#include "storage/codec.h"

namespace TextureCache {
namespace {

constexpr int kDefaultZipLevel = 6;  // zlib's Z_DEFAULT_COMPRESSION
constexpr int kHighestZipLevel = 9;

// Room for either compressor's longest stream, even for input that does not compress at all.
std::uint64_t streamRoom(std::uint32_t n) { return std::uint64_t{n} + n / 4 + 128; }

bool deflateWithZlib(const ByteBuffer& input, ByteBuffer& output, int level) {
  const std::uint32_t n = input.size();
  const std::uint64_t room = streamRoom(n);
  if (room > UINT32_MAX || !output.resize(static_cast<std::uint32_t>(room))) return false;
  auto produced = static_cast<uLongf>(room);
  if (compress2(output.data(), &produced, input.data(), n, level) != Z_OK) return false;
  return output.resize(static_cast<std::uint32_t>(produced));
}

// A stream that ends early would leave the tail of the output unwritten: not a level.
bool inflateWithZlib(const ByteBuffer& input, ByteBuffer& output) {
  // Given no room, uncompress inflates into a byte of its own and reports success for a
  // stream of one byte; a byte of room of ours lets that stream show as too long.
  Bytef spare = 0;
  Bytef* into = output.size() > 0 ? output.data() : &spare;
  auto produced = static_cast<uLongf>(output.size() > 0 ? output.size() : 1);
  return uncompress(into, &produced, input.data(), input.size()) == Z_OK &&
         produced == output.size();
}

#if defined(ZIB_API_USE_LIBDEFLATE)
SpareSlots<libdeflate_decompressor> spareDecompressors;
// A compressor works at the one level it was made for.
SpareSlots<libdeflate_compressor> spareCompressors[kHighestZipLevel + 1];

bool deflateWithLibdeflate(const ByteBuffer& input, ByteBuffer& output, int level) {
  const std::size_t first = SpareSlots<libdeflate_compressor>::firstSlotOfThisThread();
  SpareSlots<libdeflate_compressor>& spares = spareCompressors[level];
  libdeflate_compressor* compressor = spares.take(first);
  if (compressor == nullptr) compressor = libdeflate_alloc_compressor(level);
  if (compressor == nullptr) return false;
  const std::uint32_t n = input.size();
  const std::uint64_t room =
      std::max<std::uint64_t>(streamRoom(n), libdeflate_zlib_compress_bound(compressor, n));
  std::size_t produced = 0;
  if (room <= UINT32_MAX && output.resize(static_cast<std::uint32_t>(room))) {
    produced = libdeflate_zlib_compress(compressor, input.data(), n, output.data(), room);
  }
  if (!spares.keep(compressor, first)) libdeflate_free_compressor(compressor);
  return produced != 0 && output.resize(static_cast<std::uint32_t>(produced));
}
#endif

}  // namespace

ZipCompressor fastestZipCompressor() {
  return kBuildHasLibdeflate ? ZipCompressor::Libdeflate : ZipCompressor::Zlib;
}

EncodeOptions zipOptions(int level, ZipCompressor compressor) {
  EncodeOptions options;
  options.levelPlusOne = level < 0 ? 0 : static_cast<std::uint32_t>(level) + 1;
  options.compressor = static_cast<std::uint32_t>(compressor);
  return options;
}

EncodeOptions fastestOptions(std::uint32_t id) {
  return id == kZipCodecId ? zipOptions(-1, fastestZipCompressor()) : EncodeOptions{};
}

bool ZLibCodec::encode(const ByteBuffer& input, ByteBuffer& output, std::uint32_t levelPlusOne,
                       std::uint32_t compressor, std::uint32_t, std::uint32_t) {
  if (levelPlusOne > kHighestZipLevel + 1) return false;
  const int level = levelPlusOne == 0 ? kDefaultZipLevel : static_cast<int>(levelPlusOne) - 1;
  switch (static_cast<ZipCompressor>(compressor)) {
    case ZipCompressor::Zlib:
      return deflateWithZlib(input, output, level);
    case ZipCompressor::Libdeflate:
#if defined(ZIB_API_USE_LIBDEFLATE)
      return deflateWithLibdeflate(input, output, level);
#else
      return false;
#endif
  }
  return false;
}

bool ZLibCodec::decode(const ByteBuffer& input, ByteBuffer& output) {
#if defined(ZIB_API_USE_LIBDEFLATE)
  // Allocating a decompressor costs more than inflating a small level. Success only when
  // the stream fills the output exactly, as with zlib.
  const std::size_t first = SpareSlots<libdeflate_decompressor>::firstSlotOfThisThread();
  libdeflate_decompressor* decompressor = spareDecompressors.take(first);
  if (decompressor == nullptr) decompressor = libdeflate_alloc_decompressor();
  if (decompressor != nullptr) {
    const bool filled =
        libdeflate_zlib_decompress(decompressor, input.data(), input.size(), output.data(),
                                   output.size(), nullptr) == LIBDEFLATE_SUCCESS;
    if (!spareDecompressors.keep(decompressor, first)) {
      libdeflate_free_decompressor(decompressor);
    }
    return filled;
  }
#endif
  return inflateWithZlib(input, output);
}

ZLibCodec::~ZLibCodec() {
#if defined(ZIB_API_USE_LIBDEFLATE)
  // The codec goes at unload, when no encode or decode can be running.
  spareDecompressors.freeAll(libdeflate_free_decompressor);
  for (auto& spares : spareCompressors) spares.freeAll(libdeflate_free_compressor);
#endif
}

}  // namespace TextureCache
