#ifndef ZIB_BASE_UTF8_PATH_H
#define ZIB_BASE_UTF8_PATH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace TextureCache {

// The length of the well-formed UTF-8 sequence at `at` (1 to 4) and its code point, or 0
// when none starts there: overlong forms, surrogates, code points past 0x10FFFF and cut
// sequences are not well-formed.
inline std::size_t utf8Sequence(std::string_view bytes, std::size_t at, std::uint32_t& codePoint) {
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

// A UTF-8 path as the wide path the library takes: UTF-32 where wchar_t has 32 bits, UTF-16
// where it has 16 (Windows). False for bytes that are not UTF-8 (overlong forms, surrogates,
// code points above 0x10FFFF, cut sequences).
bool widenUtf8Path(const char* utf8, std::wstring& wide);

}  // namespace TextureCache

#endif  // ZIB_BASE_UTF8_PATH_H
