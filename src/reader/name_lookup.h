#ifndef ZIB_READER_NAME_LOOKUP_H
#define ZIB_READER_NAME_LOOKUP_H

#include <cstdint>
#include <string_view>
#include <vector>

#include "format/cache_index.h"

namespace TextureCache {

// Finds a texture by name in one hash probe or two, where the ordered table needs a dozen
// string comparisons: for small levels the lookup would otherwise cost as much as a tenth
// of the read. Built once over a table that then never changes; read by any number of
// threads. Holds one pointer per slot, at most half the slots in use.
class NameLookup {
 public:
  void build(const TextureTable& textures);
  const TextureEntry* find(std::string_view name) const;

 private:
  std::vector<const TextureTable::value_type*> slots;  // null: free
  std::size_t mask = 0;
};

}  // namespace TextureCache

#endif  // ZIB_READER_NAME_LOOKUP_H
