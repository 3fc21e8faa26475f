#ifndef ZIB_READER_NAME_RECORDS_H
#define ZIB_READER_NAME_RECORDS_H

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace TextureCache {

// The names of a texture table in the reader's own copy of the header, each a C string in
// place: at the open every name is moved one byte towards its length field and a NUL put
// after it, with the length in the three bytes before it. The entry's fields after the name
// stay where they were, and no name is copied, so the index costs no memory per name. A
// name of 16 MiB or more (a hostile header's) keeps its length in a side list instead.
class NameRecords {
 public:
  // Over bytes that the index owns; forgets the long names seen before.
  void start(std::uint8_t* headerBytes);
  void clear();
  // Rewrites the record at `record`: a 32-bit length, then that many name bytes, which the
  // caller has checked lie inside the header. Records come in ascending order.
  void terminate(std::uint32_t record);

  std::uint32_t length(std::uint32_t record) const {
    const std::uint8_t* at = bytes + record;
    const std::uint32_t shortLength = at[0] | (static_cast<std::uint32_t>(at[1]) << 8) |
                                      (static_cast<std::uint32_t>(at[2]) << 16);
    return shortLength != kLongName ? shortLength : longLength(record);
  }
  std::string_view name(std::uint32_t record) const { return {cString(record), length(record)}; }
  const char* cString(std::uint32_t record) const {
    return reinterpret_cast<const char*>(bytes + record + 3);
  }
  // Where the entry's fields begin: after the name's bytes, as the header had them.
  std::uint32_t fieldsOf(std::uint32_t record) const { return record + 4 + length(record); }
  const std::uint8_t* data() const { return bytes; }

 private:
  static constexpr std::uint32_t kLongName = 0xFFFFFF;
  std::uint32_t longLength(std::uint32_t record) const;

  std::uint8_t* bytes = nullptr;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> longNames;  // record, length; ascending
};

}  // namespace TextureCache

#endif  // ZIB_READER_NAME_RECORDS_H
