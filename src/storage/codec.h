#ifndef ZIB_STORAGE_CODEC_H
#define ZIB_STORAGE_CODEC_H

#include <cstdint>
#include <string>

#include "base/byte_buffer.h"

namespace TextureCache {

// An encoding of stored blobs, named in a BlobEntry by its codec id. Codecs hold no state:
// one object serves every thread at once, each call with its own buffers.
class Codec {
 public:
  virtual ~Codec() = default;
  virtual bool encode(const ByteBuffer& input, ByteBuffer& output, std::uint32_t, std::uint32_t,
                      std::uint32_t, std::uint32_t) = 0;
  // `output` is already sized to the decoded length; true only when it is filled exactly.
  virtual bool decode(const ByteBuffer& input, ByteBuffer& output) = 0;
  virtual std::string name() = 0;
  virtual std::uint8_t codeByte() = 0;
  virtual bool accepts(std::uint32_t) { return true; }
};

// The zlib stream of `input` at `level` (0..9, or -1 for zlib's default) into `output`.
bool zlibCompress(const ByteBuffer& input, ByteBuffer& output, int level);

// "Zip": a zlib stream at the default level.
class ZLibCodec : public Codec {
 public:
  ~ZLibCodec() override;
  bool encode(const ByteBuffer& input, ByteBuffer& output, std::uint32_t, std::uint32_t,
              std::uint32_t, std::uint32_t) override;
  bool decode(const ByteBuffer& input, ByteBuffer& output) override;
  std::string name() override { return "Zip"; }
  std::uint8_t codeByte() override { return 3; }
};

// "mvpak": blobs stored as they are.
class MvpakCodec : public Codec {
 public:
  bool encode(const ByteBuffer& input, ByteBuffer& output, std::uint32_t, std::uint32_t,
              std::uint32_t, std::uint32_t) override;
  bool decode(const ByteBuffer& input, ByteBuffer& output) override;
  std::string name() override { return "mvpak"; }
  std::uint8_t codeByte() override { return 3; }
};

// Written to disk: a codec id never changes meaning.
constexpr std::uint32_t kZipCodecId = 1;
constexpr std::uint32_t kMvpakCodecId = 6;

// Codec ids 1..6 to codec objects; filled at library load, read-only until unload.
class CodecRegistry {
 public:
  static void setUp();
  static void tearDown();
};

// The codec for a codec id, or null (0, 2..5, above 6, or before the library is loaded).
Codec* codecById(std::uint32_t id);

}  // namespace TextureCache

#endif  // ZIB_STORAGE_CODEC_H
