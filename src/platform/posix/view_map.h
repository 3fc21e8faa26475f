#ifndef ZIB_PLATFORM_POSIX_VIEW_MAP_H
#define ZIB_PLATFORM_POSIX_VIEW_MAP_H

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace TextureCache::platform {

// A shared read-only map of the first `length` bytes of the file behind `descriptor`, or
// null (a 32-bit build, an empty file, a refusal, no room left in the table of views).
std::unique_ptr<MappedView> mapDescriptor(int descriptor, std::uint64_t length);

}  // namespace TextureCache::platform

#endif  // ZIB_PLATFORM_POSIX_VIEW_MAP_H
