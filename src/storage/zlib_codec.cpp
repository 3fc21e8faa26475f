#include <zlib.h>

#if defined(ZIB_API_USE_LIBDEFLATE)
#include <libdeflate.h>

#include <atomic>
#endif

#include "storage/codec.h"
#include "storage/thread_slot.h"

namespace TextureCache {

bool ZLibCodec::encode(const ByteBuffer& input, ByteBuffer& output, std::uint32_t, std::uint32_t,
                       std::uint32_t, std::uint32_t) {
  return zlibCompress(input, output, Z_DEFAULT_COMPRESSION);
}

bool zlibCompress(const ByteBuffer& input, ByteBuffer& output, int level) {
  const std::uint32_t n = input.size();
  // Room for zlib's worst case, even for input that does not compress at all.
  const std::uint64_t room = std::uint64_t{n} + n / 4 + 128;
  if (room > UINT32_MAX || !output.resize(static_cast<std::uint32_t>(room))) return false;
  auto produced = static_cast<uLongf>(room);
  if (compress2(output.data(), &produced, input.data(), n, level) != Z_OK) return false;
  return output.resize(static_cast<std::uint32_t>(produced));
}

namespace {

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
// Allocating a decompressor costs more than inflating a small level, so a few are kept for
// reuse. They hold no state from one call to the next; any thread may take any of them.
// Each slot has a cache line of its own, and each thread starts looking at a slot of its
// own: threads decoding at once then rarely touch the same line, let alone fight over it.
constexpr unsigned kSpareDecompressorBits = 4;
constexpr std::size_t kSpareDecompressors = std::size_t{1} << kSpareDecompressorBits;
struct alignas(64) SpareSlot : std::atomic<libdeflate_decompressor*> {};
SpareSlot spareDecompressors[kSpareDecompressors];

std::size_t firstSlotOfThisThread() { return threadSlot(kSpareDecompressorBits); }

libdeflate_decompressor* takeDecompressor(std::size_t first) {
  for (std::size_t i = 0; i < kSpareDecompressors; ++i) {
    SpareSlot& slot = spareDecompressors[(first + i) % kSpareDecompressors];
    if (slot.load(std::memory_order_relaxed) == nullptr) continue;
    if (libdeflate_decompressor* spare = slot.exchange(nullptr, std::memory_order_acquire)) {
      return spare;
    }
  }
  return libdeflate_alloc_decompressor();
}

void giveBack(libdeflate_decompressor* decompressor, std::size_t first) {
  for (std::size_t i = 0; i < kSpareDecompressors; ++i) {
    SpareSlot& slot = spareDecompressors[(first + i) % kSpareDecompressors];
    libdeflate_decompressor* empty = nullptr;
    if (slot.compare_exchange_strong(empty, decompressor, std::memory_order_release)) return;
  }
  libdeflate_free_decompressor(decompressor);
}
#endif

}  // namespace

bool ZLibCodec::decode(const ByteBuffer& input, ByteBuffer& output) {
#if defined(ZIB_API_USE_LIBDEFLATE)
  // Success only when the stream fills the output exactly, as with zlib.
  const std::size_t first = firstSlotOfThisThread();
  if (libdeflate_decompressor* decompressor = takeDecompressor(first)) {
    const bool filled =
        libdeflate_zlib_decompress(decompressor, input.data(), input.size(), output.data(),
                                   output.size(), nullptr) == LIBDEFLATE_SUCCESS;
    giveBack(decompressor, first);
    return filled;
  }
#endif
  return inflateWithZlib(input, output);
}

ZLibCodec::~ZLibCodec() {
#if defined(ZIB_API_USE_LIBDEFLATE)
  // The codec goes at unload, when no decode can be running.
  for (auto& slot : spareDecompressors) {
    if (libdeflate_decompressor* spare = slot.exchange(nullptr)) {
      libdeflate_free_decompressor(spare);
    }
  }
#endif
}

}  // namespace TextureCache
