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
//
// Names come from a header, which is outside input: names crafted to share hash slots must
// not make the open or a lookup quadratic. No entry lies further than kMaxProbe slots from
// its home, so a lookup stops there; a table that cannot be built that way is searched as
// the ordered table instead.
class NameLookup {
 public:
  static constexpr std::size_t kMaxProbe = 64;

  void build(const TextureTable& textures) {
    build(textures, [](const TextureEntry&) {});
  }
  // The same, calling visit(entry) for every texture on the way: the table is walked once,
  // which matters when it is larger than the processor's caches.
  template <typename Visit>
  void build(const TextureTable& textures, Visit&& visit);
  const TextureEntry* find(std::string_view name) const;
  // False when crafted names forced the lookup back onto the ordered table.
  bool hashed() const { return !slots.empty(); }

 private:
  void start(const TextureTable& textures);
  // False once an entry cannot be placed within kMaxProbe of its home.
  bool place(const TextureTable::value_type& texture);

  const TextureTable* table = nullptr;
  std::vector<const TextureTable::value_type*> slots;  // null: free
  std::size_t mask = 0;
};

template <typename Visit>
void NameLookup::build(const TextureTable& textures, Visit&& visit) {
  start(textures);
  bool placing = true;
  for (const auto& texture : textures) {
    if (placing && !place(texture)) {
      slots = {};
      placing = false;
    }
    visit(texture.second);
  }
}

}  // namespace TextureCache

#endif  // ZIB_READER_NAME_LOOKUP_H
