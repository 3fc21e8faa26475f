#ifndef ZIB_TOOLS_ZIB_SHEET_H
#define ZIB_TOOLS_ZIB_SHEET_H

#include <cstdint>
#include <string>
#include <vector>

#include "zib/console.h"
#include "zib/images/png_io.h"

namespace zib_tool {

extern const char kSheetHelp[];

// `image` (8-bit RGBA) scaled to fit inside box x box pixels, its shape kept: box-filtered
// when it shrinks, repeated pixels when it grows.
PixelImage fitInto(const PixelImage& image, std::uint32_t box);

// A label as the sheet's font can draw it: printable ASCII as it is, any other character
// as '?', cut to `columns` characters by dropping the middle.
std::string labelText(const std::string& text, std::size_t columns);

// zib sheet BASE -o FILE [--level N]: a contact sheet of one level of every texture, as PNG.
int runSheet(const std::vector<std::string>& args, Console& console);

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_SHEET_H
