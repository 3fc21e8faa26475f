#ifndef ZIB_TOOLS_ZIB_CACHE_NAMES_H
#define ZIB_TOOLS_ZIB_CACHE_NAMES_H

#include <cstdint>
#include <string>
#include <vector>

#include "zib/images/texture_format.h"  // formatName, colourSpaceName

namespace zib_tool {

// Names of the values a header stores, for people; a value without a name shows as
// "unknown(N)", so nothing read from a damaged file is hidden.
std::string storageName(std::uint32_t storage);
std::string codecName(std::uint32_t codecId);             // "none" for 0
std::vector<std::string> flagNames(std::uint32_t flags);  // other bits as "0x..."

}  // namespace zib_tool

#endif  // ZIB_TOOLS_ZIB_CACHE_NAMES_H
