#ifndef ZIB_TESTS_SUPPORT_STATUS_PRINTER_H
#define ZIB_TESTS_SUPPORT_STATUS_PRINTER_H

#include <zib_api/zib_api.h>

#include <ostream>

namespace zib_api {

// A failed expectation shows a status by its number and its text, not by its bytes.
inline void PrintTo(CacheStatus status, std::ostream* out) {
  *out << static_cast<int>(status) << " (" << statusText(status) << ")";
}

}  // namespace zib_api

#endif  // ZIB_TESTS_SUPPORT_STATUS_PRINTER_H
