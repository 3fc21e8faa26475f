#ifndef ZIB_WRITER_ROOM_FOR_ONE_MORE_H
#define ZIB_WRITER_ROOM_FOR_ONE_MORE_H

#include <vector>

namespace TextureCache {

// Makes the next push_back unable to throw, so an add operation can take every allocation
// first and then change its containers all together or not at all. Grows geometrically.
template <typename T>
void roomForOneMore(std::vector<T>& list) {
  if (list.size() < list.capacity()) return;
  list.reserve(list.empty() ? 8 : list.size() * 2);
}

}  // namespace TextureCache

#endif  // ZIB_WRITER_ROOM_FOR_ONE_MORE_H
