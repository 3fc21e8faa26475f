#include <zlib.h>

#if defined(ZIB_API_USE_LIBDEFLATE)
#include <libdeflate.h>

#include <atomic>
#endif

#include "storage/codec.h"

namespace TextureCache {

bool ZLibCodec::encode(const ByteBuffer& input, ByteBuffer& output, std::uint32_t, std::uint32_t,
                       std::uint32_t, std::uint32_t) {
  const std::uint32_t n = input.size();
  // Room for zlib's worst case, even for input that does not compress at all.
  const std::uint64_t room = std::uint64_t{n} + n / 4 + 128;
  if (room > UINT32_MAX || !output.resize(static_cast<std::uint32_t>(room))) return false;
  auto produced = static_cast<uLongf>(room);
  if (compress(output.data(), &produced, input.data(), n) != Z_OK) return false;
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
// Not thread_local: a shared library with thread-local destructors can never be unloaded.
constexpr std::size_t kSpareDecompressors = 16;
std::atomic<libdeflate_decompressor*> spareDecompressors[kSpareDecompressors];

libdeflate_decompressor* takeDecompressor() {
  for (auto& slot : spareDecompressors) {
    if (libdeflate_decompressor* spare = slot.exchange(nullptr, std::memory_order_acquire)) {
      return spare;
    }
  }
  return libdeflate_alloc_decompressor();
}

void giveBack(libdeflate_decompressor* decompressor) {
  for (auto& slot : spareDecompressors) {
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
  if (libdeflate_decompressor* decompressor = takeDecompressor()) {
    const bool filled =
        libdeflate_zlib_decompress(decompressor, input.data(), input.size(), output.data(),
                                   output.size(), nullptr) == LIBDEFLATE_SUCCESS;
    giveBack(decompressor);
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
