#ifndef ZIB_TESTS_RELIABILITY_READER_CHECK_H
#define ZIB_TESTS_RELIABILITY_READER_CHECK_H

#include <array>
#include <cstddef>
#include <cstring>
#include <new>

#include "reliability/cache_model.h"
#include "support/new_countdown.h"

namespace zib_test {

// What a reader answered for every level of a StoredCache.
struct FetchTally {
  std::size_t delivered = 0;  // true, with exactly the stored bytes
  std::size_t refused = 0;    // false
  std::size_t wrong = 0;      // true with other bytes: never acceptable
  std::size_t threw = 0;      // std::bad_alloc
  bool all(std::size_t n) const { return delivered == n && refused + wrong + threw == 0; }
  bool none(std::size_t n) const { return refused == n && delivered + wrong + threw == 0; }
};

// Asks for every level, each call inside a CountdownScope, allocating nothing itself.
// Works with a Reader and with a ReaderEngine.
template <typename AnyReader>
FetchTally fetchEveryLevel(AnyReader& reader, const StoredCache& cache) {
  FetchTally tally;
  std::array<char, 256> buffer{};
  for (const StoredCache::Level& level : cache.levels()) {
    const auto size = static_cast<unsigned>(level.bytes.size());
    buffer.fill(0x5A);
    bool ok = false;
    {
      CountdownScope scope;
      try {
        ok = reader.getMipMap(level.texture.c_str(), level.side, level.side, buffer.data(), size);
      } catch (const std::bad_alloc&) {
        ++tally.threw;
        continue;
      }
    }
    if (!ok) {
      ++tally.refused;
    } else if (std::memcmp(buffer.data(), level.bytes.data(), size) == 0) {
      ++tally.delivered;
    } else {
      ++tally.wrong;
    }
  }
  return tally;
}

}  // namespace zib_test

#endif  // ZIB_TESTS_RELIABILITY_READER_CHECK_H
