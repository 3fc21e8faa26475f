#ifndef ZIB_PLATFORM_WINDOWS_VIEW_MAP_H
#define ZIB_PLATFORM_WINDOWS_VIEW_MAP_H

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace TextureCache::platform {

// A read-only view of the first `length` bytes of the file behind the OS handle `file`, or
// null (a 32-bit build, an empty file, a refusal, no room left in the table of views).
std::unique_ptr<MappedView> mapHandle(void* file, std::uint64_t length);

}  // namespace TextureCache::platform

#endif  // ZIB_PLATFORM_WINDOWS_VIEW_MAP_H
