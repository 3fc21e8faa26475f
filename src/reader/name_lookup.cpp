#include "reader/name_lookup.h"

#include <functional>

namespace TextureCache {
namespace {

std::size_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

void NameLookup::start(const TextureTable& textures) {
  table = &textures;
  std::size_t capacity = 2;
  while (capacity < 2 * textures.size()) capacity *= 2;
  slots.assign(capacity, nullptr);
  mask = capacity - 1;
}

bool NameLookup::place(const TextureTable::value_type& texture) {
  std::size_t at = hashOf(texture.first) & mask;
  for (std::size_t probes = 1; slots[at] != nullptr; ++probes, at = (at + 1) & mask) {
    if (probes == kMaxProbe) return false;
  }
  slots[at] = &texture;
  return true;
}

const TextureEntry* NameLookup::find(std::string_view name) const {
  if (slots.empty()) {
    if (table == nullptr) return nullptr;
    const auto found = table->find(name);
    return found == table->end() ? nullptr : &found->second;
  }
  // Linear probing; a free slot, or the probe limit every entry was placed within, ends it.
  std::size_t at = hashOf(name) & mask;
  for (std::size_t probes = 0; probes < kMaxProbe; ++probes, at = (at + 1) & mask) {
    const TextureTable::value_type* texture = slots[at];
    if (texture == nullptr) return nullptr;
    if (texture->first == name) return &texture->second;
  }
  return nullptr;
}

}  // namespace TextureCache
