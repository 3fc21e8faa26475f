#ifndef ZIB_TOOLS_ZIB_BITMAP_FONT_H
#define ZIB_TOOLS_ZIB_BITMAP_FONT_H

#include <cstdint>
#include <string>
#include <vector>

namespace zib_tool {

// A 5 x 7 pixel font of printable ASCII, for labels drawn into images; any other character
// is drawn as a hollow box.
class BitmapFont {
 public:
  static constexpr std::uint32_t kGlyphWidth = 5;
  static constexpr std::uint32_t kGlyphHeight = 7;
  static constexpr std::uint32_t kAdvance = 6;  // one column of space between characters

  // Seven rows of the character's pixels, the leftmost in bit 4.
  static const std::uint8_t* glyph(char c);

  // Draws `text` with its top left corner at x, y into an RGBA image of width x height,
  // clipped at its edges.
  static void draw(const std::string& text, std::uint32_t x, std::uint32_t y,
                   const std::uint8_t colour[4], std::vector<std::uint8_t>& rgba,
                   std::uint32_t width, std::uint32_t height);
};

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_BITMAP_FONT_H
