#ifndef ZIB_TOOLS_ZIB_IMAGES_STREAM_BOUNDS_H
#define ZIB_TOOLS_ZIB_IMAGES_STREAM_BOUNDS_H

#include <cstdint>

namespace zib_tool {

// The most bytes a compressed stream of `length` bytes can decode to. A claim above it cannot
// be honest, so it is refused before memory is taken for it.

// Deflate codes at best 258 bytes in two bits, a little over 1032 to one byte; the slack
// covers the headers of a stream of a few bytes.
constexpr std::uint64_t mostInflatedBytes(std::uint64_t length) { return length * 1032 + 64; }

// A Zstandard block yields at most 128 KiB and takes at least four bytes (its header and the
// byte it repeats); frame headers only lower that.
constexpr std::uint64_t mostZstdBytes(std::uint64_t length) { return length * (32u << 10); }

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_IMAGES_STREAM_BOUNDS_H
