#ifndef ZIB_BASE_UNCOPYABLE_H
#define ZIB_BASE_UNCOPYABLE_H

namespace TextureCache {

// The one non-copyable base: owners of storage, streams and OS handles derive from it.
class Uncopyable {
 protected:
  Uncopyable() = default;
  ~Uncopyable() = default;

 public:
  Uncopyable(const Uncopyable&) = delete;
  Uncopyable& operator=(const Uncopyable&) = delete;
};

}  // namespace TextureCache

#endif  // ZIB_BASE_UNCOPYABLE_H
