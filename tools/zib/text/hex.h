#ifndef ZIB_TOOLS_ZIB_HEX_H
#define ZIB_TOOLS_ZIB_HEX_H

#include <cstdint>
#include <string>

namespace zib_tool {

enum class HexCase { Lower, Upper };

// The low `digits` hex digits of `value`, most significant first, zeros kept: the one rule for
// every hex number the tool shows or writes (byte escapes, flags, masks, temporary names).
std::string hexDigits(std::uint32_t value, int digits, HexCase letters = HexCase::Lower);

// A 32-bit word as bit patterns are shown: "0x" and all eight digits ("0x00000004").
inline std::string hexWord(std::uint32_t value, HexCase letters = HexCase::Lower) {
  return "0x" + hexDigits(value, 8, letters);
}

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_HEX_H
