#include "reader/name_lookup.h"

#include <functional>

namespace TextureCache {
namespace {

std::size_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

void NameLookup::build(const TextureTable& textures) {
  std::size_t capacity = 2;
  while (capacity < 2 * textures.size()) capacity *= 2;
  slots.assign(capacity, nullptr);
  mask = capacity - 1;
  for (const auto& texture : textures) {
    std::size_t at = hashOf(texture.first) & mask;
    while (slots[at] != nullptr) at = (at + 1) & mask;
    slots[at] = &texture;
  }
}

const TextureEntry* NameLookup::find(std::string_view name) const {
  if (slots.empty()) return nullptr;
  // Linear probing; a free slot ends the search, and one is always left.
  for (std::size_t at = hashOf(name) & mask;; at = (at + 1) & mask) {
    const TextureTable::value_type* texture = slots[at];
    if (texture == nullptr) return nullptr;
    if (texture->first == name) return &texture->second;
  }
}

}  // namespace TextureCache
