/*
 * Hands out malloc buffers through contexts that remember, in a set guarded by a mutex, which ones
 * are still live. A free releases a buffer only if the set still holds it, and otherwise just
 * counts a bad free. Destroying a context frees whatever is left but takes no lock, so it has to
 * come after every other call on that context.
 */
#include "morva_engine.h"

#include <cstdlib>
#include <mutex>
#include <set>

namespace {

// A context tracks its live buffers so tests can see each one freed exactly once.
struct Context {
  std::mutex lock;
  std::set<void*> live;
  unsigned int badFrees = 0;
};

}  // namespace

extern "C" {

void morvaContextMemoryFree(void* context, void* buffer) {
  auto* owner = static_cast<Context*>(context);
  if (owner == nullptr) return;
  std::lock_guard<std::mutex> guard(owner->lock);
  if (owner->live.erase(buffer) == 0) {
    ++owner->badFrees;
    return;
  }
  std::free(buffer);
}

void* morvaContextCreate(void) { return new Context; }

void morvaContextDestroy(void* context) {
  auto* owner = static_cast<Context*>(context);
  if (owner == nullptr) return;
  for (void* buffer : owner->live) std::free(buffer);
  delete owner;
}

void* morvaContextMemoryAllocate(void* context, unsigned int size) {
  auto* owner = static_cast<Context*>(context);
  // A size of 0 still asks for one byte, because malloc(0) may return null, which would look like
  // a failure.
  void* buffer = std::malloc(size == 0 ? 1 : size);
  if (owner == nullptr || buffer == nullptr) {
    std::free(buffer);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(owner->lock);
  owner->live.insert(buffer);
  return buffer;
}

unsigned int morvaContextLiveBufferCount(void* context) {
  auto* owner = static_cast<Context*>(context);
  std::lock_guard<std::mutex> guard(owner->lock);
  return static_cast<unsigned int>(owner->live.size());
}

unsigned int morvaContextBadFreeCount(void* context) {
  auto* owner = static_cast<Context*>(context);
  std::lock_guard<std::mutex> guard(owner->lock);
  return owner->badFrees;
}

}  // extern "C"
