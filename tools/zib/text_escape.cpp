#include "zib/text_escape.h"

#include <cstdint>

namespace zib_tool {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void appendHexEscape(std::string& out, std::uint8_t byte) {
  out += "\\x";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xF];
}

// Length of the well-formed UTF-8 sequence at `at` and its code point, or 0.
std::size_t utf8Sequence(std::string_view bytes, std::size_t at, std::uint32_t& codePoint) {
  const auto lead = static_cast<std::uint8_t>(bytes[at]);
  // Lead bytes C0, C1 and F5..FF never start a well-formed sequence.
  struct Form {
    std::uint8_t first, last, payloadMask;
    std::size_t length;
    std::uint32_t minimum;
  };
  static constexpr Form kForms[] = {
      {0xC2, 0xDF, 0x1F, 2, 0x80}, {0xE0, 0xEF, 0x0F, 3, 0x800}, {0xF0, 0xF4, 0x07, 4, 0x10000}};
  const Form* form = nullptr;
  for (const Form& candidate : kForms) {
    if (lead >= candidate.first && lead <= candidate.last) form = &candidate;
  }
  if (form == nullptr) return 0;
  const std::size_t length = form->length;
  const std::uint32_t minimum = form->minimum;
  codePoint = lead & form->payloadMask;
  if (at + length > bytes.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(bytes[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

}  // namespace

std::string displayName(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte == '\\') {
      out += "\\\\";
      ++i;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++i;
    } else {
      std::uint32_t codePoint = 0;
      const std::size_t length = byte >= 0x80 ? utf8Sequence(bytes, i, codePoint) : 0;
      // C1 controls are well-formed UTF-8 but steer terminals all the same.
      if (length != 0 && codePoint >= 0xA0) {
        out.append(bytes.substr(i, length));
        i += length;
      } else {
        appendHexEscape(out, byte);
        ++i;
      }
    }
  }
  return out;
}

std::size_t displayWidth(std::string_view shown) {
  std::size_t width = 0;
  for (char c : shown) {
    if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80) ++width;
  }
  return width;
}

std::string hexBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0xF];
  }
  return out;
}

}  // namespace zib_tool
