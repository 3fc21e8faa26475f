/*
 * Turns length-prefixed names into C strings in place and finds their lengths again, using a
 * sorted side list for those too big for three bytes.
 */
#include "reader/name_records.h"

#include <algorithm>
#include <cstring>

#include "format/coding.h"

namespace TextureCache {

void NameRecords::start(std::uint8_t* headerBytes) {
  bytes = headerBytes;
  longNames.clear();
}

void NameRecords::clear() {
  bytes = nullptr;
  longNames = {};
}

// Runs once per record, since it overwrites the length it reads. For n = 3, bytes 4 to 6 move to 3
// to 5, the NUL lands on 6, and the fields still begin at 7.
void NameRecords::terminate(std::uint32_t record) {
  std::uint8_t* at = bytes + record;
  const std::uint32_t n = decodeU32(at);
  // Names are short: a byte loop beats the call.
  if (n <= 32) {
    for (std::uint32_t i = 0; i < n; ++i) at[3 + i] = at[4 + i];
  } else {
    std::memmove(at + 3, at + 4, n);
  }
  at[3 + n] = 0;
  // The largest three-byte value is the marker, so a name of exactly that length is listed too.
  const std::uint32_t stored = n < kLongName ? n : kLongName;
  if (stored == kLongName) longNames.emplace_back(record, n);
  at[0] = static_cast<std::uint8_t>(stored);
  at[1] = static_cast<std::uint8_t>(stored >> 8);
  at[2] = static_cast<std::uint8_t>(stored >> 16);
}

std::uint32_t NameRecords::longLength(std::uint32_t record) const {
  const auto found = std::lower_bound(longNames.begin(), longNames.end(), record,
                                      [](const std::pair<std::uint32_t, std::uint32_t>& entry,
                                         std::uint32_t wanted) { return entry.first < wanted; });
  return found != longNames.end() && found->first == record ? found->second : 0;
}

}  // namespace TextureCache
