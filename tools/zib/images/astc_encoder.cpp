#include "zib/images/astc_encoder.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "zib/images/astc_codec.h"
#include "zib/images/block_bands.h"
#include "zib/images/texture_format.h"
#include "zib/tool_error.h"

namespace zib_tool {
namespace {

// An ASTC block at the medium preset costs some 50 times a BC1 block, and a thread's encoder
// some milliseconds to make: bands of 1,024 blocks and more pay for their thread.
constexpr std::uint64_t kAstcBlocksPerBand = 1024;

class AstcEncoder final : public BlockEncoder {
 public:
  std::vector<std::uint8_t> encode(const std::uint8_t* rgba, std::uint32_t width,
                                   std::uint32_t height, zib_api::TextureFormat format,
                                   unsigned threads) const override {
    const FormatInfo& info = *findFormat(format);
    const std::uint32_t across = (width + info.blockWidth - 1) / info.blockWidth;
    const std::uint32_t down = (height + info.blockHeight - 1) / info.blockHeight;
    const std::size_t rowBytes = std::size_t{across} * info.bytes;
    std::vector<std::uint8_t> blocks(rowBytes * down);
    std::mutex lock;
    std::string failure;
    forEachBand(
        down, across, threads,
        [&](std::uint32_t first, std::uint32_t end) {
          const std::uint32_t top = first * info.blockHeight;
          const std::uint32_t rows = std::min(height, end * info.blockHeight) - top;
          std::string problem;
          bool encoded = false;
          try {
            encoded = encodeAstcLevel(info, rgba + std::size_t{top} * width * 4, width, rows,
                                      blocks.data() + first * rowBytes, problem);
          } catch (const std::bad_alloc&) {
            problem = "out of memory";
          }
          if (!encoded) {
            const std::lock_guard<std::mutex> held(lock);
            if (failure.empty()) failure = problem;
          }
        },
        kAstcBlocksPerBand);
    if (!failure.empty()) throw ToolError(info.name + std::string(" encoding failed: ") + failure);
    return blocks;
  }
};

}  // namespace

const BlockEncoder* astcEncoder() {
  static const AstcEncoder kEncoder{};
  return astcCodecBuilt() ? &kEncoder : nullptr;
}

}  // namespace zib_tool
