#include "zib/cache/blob_check.h"

#include <zlib.h>

#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "base/byte_buffer.h"
#include "storage/codec.h"
#include "zib/cache/cache_file.h"
#include "zib/cache/cache_names.h"
#include "zib/files/wide_path.h"
#include "zib/images/stream_bounds.h"
#include "zib/text/text_escape.h"

namespace zib_tool {
namespace {

std::string range(std::uint64_t offset, std::uint64_t length) {
  return "bytes " + std::to_string(offset) + ".." + std::to_string(offset + length);
}

}  // namespace

DataFiles::File& DataFiles::probe(std::uint32_t n) {
  auto& slot = files[n];
  if (slot == nullptr) {
    slot = std::make_unique<File>();
    slot->name = dataFileName(base, n);
  }
  File& file = *slot;
  if (!file.probed) {
    file.probed = true;
    std::error_code error;
    const std::filesystem::path path = fsPath(file.name);
    if (std::filesystem::is_regular_file(path, error)) {
      file.length = std::filesystem::file_size(path, error);
      file.stream.open(path, std::ios::binary);
      file.present = !error && file.stream.is_open();
    }
  }
  return file;
}

const std::string& DataFiles::name(std::uint32_t n) { return probe(n).name; }

bool DataFiles::exists(std::uint32_t n) { return probe(n).present; }

std::uint64_t DataFiles::length(std::uint32_t n) { return probe(n).length; }

bool DataFiles::read(std::uint32_t n, std::uint64_t offset, std::vector<std::uint8_t>& bytes) {
  File& file = probe(n);
  if (!file.present) return false;
  file.stream.clear();
  file.stream.seekg(static_cast<std::streamoff>(offset));
  file.stream.read(reinterpret_cast<char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
  return file.stream.good() || file.stream.gcount() == static_cast<std::streamsize>(bytes.size());
}

std::optional<std::uint64_t> inflatedLength(const std::vector<std::uint8_t>& stream) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::uint8_t scratch[16384];
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  std::uint64_t total = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = scratch;
    z.avail_out = sizeof scratch;
    status = inflate(&z, Z_NO_FLUSH);
    total += sizeof scratch - z.avail_out;
    // No progress with input left over: the stream is cut short.
    if (status == Z_BUF_ERROR || (status == Z_OK && z.avail_in == 0 && z.avail_out != 0)) break;
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) return std::nullopt;
  return total;
}

namespace {

bool isEncoded(const TextureCache::BlobEntry& blob, BlobUse use) {
  return use == BlobUse::EncodedLevel || (use == BlobUse::Stored && blob.codecId != 0);
}

}  // namespace

BlobUse levelUse(const TextureCache::TextureEntry& texture) {
  return texture.storage == TextureCache::Raw ? BlobUse::RawLevel : BlobUse::EncodedLevel;
}

BlobKey blobKey(std::uint32_t n, const TextureCache::BlobEntry& blob, BlobUse use) {
  return {n, blob.offset, blob.storedSize, blob.decodedSize, blob.codecId, use};
}

std::optional<std::string> implausibleBlob(DataFiles& files, std::uint32_t n,
                                           const TextureCache::BlobEntry& blob, BlobUse use) {
  const bool encoded = isEncoded(blob, use);
  if (use == BlobUse::EncodedLevel && blob.codecId == 0) {
    return "an Encoded level that names no codec cannot be delivered";
  }
  const std::uint64_t length = encoded ? blob.storedSize : blob.decodedSize;
  if (encoded && length == 0) return "an encoded blob with a stored size of 0";
  const std::uint64_t fileLength = files.length(n);
  if (blob.offset + length > fileLength) {
    return range(blob.offset, length) + " lie past the end of " + displayPath(files.name(n)) +
           " (" + std::to_string(fileLength) + " bytes)";
  }
  if (!encoded) return std::nullopt;
  if (TextureCache::codecById(blob.codecId) == nullptr) {
    return "codec " + std::to_string(blob.codecId) + " is unknown";
  }
  const bool zip = blob.codecId == TextureCache::kZipCodecId;
  if (zip && blob.decodedSize > mostInflatedBytes(length)) {
    return "a zlib stream of " + std::to_string(length) + " bytes cannot inflate to " +
           std::to_string(blob.decodedSize);
  }
  // mvpak keeps a blob as it is, so its stored length is its decoded one; a codec that
  // compresses is checked by decoding.
  if (blob.codecId == TextureCache::kMvpakCodecId && length != blob.decodedSize) {
    return "stored as " + codecName(blob.codecId) + " in " + std::to_string(length) +
           " bytes, but the decoded size is " + std::to_string(blob.decodedSize);
  }
  return std::nullopt;
}

namespace {

// The stored bytes of a plausible encoded blob and, for a zlib stream, a check of the exact
// length it inflates to: that tells a short stream from a damaged one, in constant memory.
std::optional<std::string> readStream(DataFiles& files, std::uint32_t n,
                                      const TextureCache::BlobEntry& blob,
                                      std::vector<std::uint8_t>& stored) {
  stored.resize(blob.storedSize);
  if (!files.read(n, blob.offset, stored))
    return "cannot read " + range(blob.offset, blob.storedSize);
  if (blob.codecId != TextureCache::kZipCodecId) return std::nullopt;
  const auto inflated = inflatedLength(stored);
  if (!inflated) return std::string("the zlib stream is damaged or cut short");
  if (*inflated != blob.decodedSize) {
    return "inflates to " + std::to_string(*inflated) + " bytes, the decoded size is " +
           std::to_string(blob.decodedSize);
  }
  return std::nullopt;
}

// implausibleBlob, then for an encoded blob its stored bytes in `stored` (left empty for any
// other) and, for a zlib stream, the exact length they inflate to.
std::optional<std::string> readTrusted(DataFiles& files, std::uint32_t n,
                                       const TextureCache::BlobEntry& blob, BlobUse use,
                                       std::vector<std::uint8_t>& stored) {
  if (auto wrong = implausibleBlob(files, n, blob, use)) return wrong;
  if (!isEncoded(blob, use)) return std::nullopt;
  try {
    return readStream(files, n, blob, stored);
  } catch (const std::bad_alloc&) {
    return "not enough memory to check " + std::to_string(blob.storedSize) + " bytes";
  }
}

}  // namespace

std::optional<std::string> untrustedBlob(DataFiles& files, std::uint32_t n,
                                         const TextureCache::BlobEntry& blob, BlobUse use) {
  std::vector<std::uint8_t> stored;
  return readTrusted(files, n, blob, use, stored);
}

std::optional<std::string> checkBlob(DataFiles& files, std::uint32_t n,
                                     const TextureCache::BlobEntry& blob, BlobUse use) {
  std::vector<std::uint8_t> stored;
  if (auto wrong = readTrusted(files, n, blob, use, stored)) return wrong;
  if (stored.empty()) return std::nullopt;  // not encoded: nothing to decode
  try {
    // Then the reader's own path: the codec the entry names, into exactly the decoded size.
    TextureCache::Codec* codec = TextureCache::codecById(blob.codecId);
    std::vector<std::uint8_t> decoded(blob.decodedSize);
    TextureCache::ByteBuffer input(stored.data(), static_cast<std::uint32_t>(stored.size()));
    TextureCache::ByteBuffer output(decoded.data(), blob.decodedSize);
    if (!codec->decode(input, output)) {
      return "does not decode to " + std::to_string(blob.decodedSize) + " bytes with " +
             codec->name();
    }
  } catch (const std::bad_alloc&) {
    return "not enough memory to check " + std::to_string(blob.decodedSize) + " bytes";
  }
  return std::nullopt;
}

}  // namespace zib_tool
