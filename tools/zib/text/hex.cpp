#include "zib/text/hex.h"

namespace zib_tool {

std::string hexDigits(std::uint32_t value, int digits, HexCase letters) {
  const char* alphabet = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text(static_cast<std::size_t>(digits), '0');
  for (auto at = text.rbegin(); at != text.rend(); ++at, value >>= 4) *at = alphabet[value & 0xF];
  return text;
}

}  // namespace zib_tool
