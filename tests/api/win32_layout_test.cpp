// Hosts of the shipped 32-bit DLL lay each handle out as one 4-byte pointer, so these sizes
// are part of its binary interface: a change here breaks every compiled host.
#include <zib_api/zib_api.h>

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(zib_api::Writer) == 4);
static_assert(sizeof(zib_api::Reader) == 4);
static_assert(sizeof(zib_api::MipDataArray) == 4);
static_assert(sizeof(zib_api::MipData) == 8);
static_assert(sizeof(zib_api::TextureFormat) == 4);
#endif
