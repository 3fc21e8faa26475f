#ifndef ZIB_STORAGE_STREAM_LEASE_H
#define ZIB_STORAGE_STREAM_LEASE_H

#include <atomic>
#include <cstdint>

#include "base/uncopyable.h"
#include "storage/thread_slot.h"

namespace TextureCache {

// Who may use a pooled stream, and when the pool may close it: the lock-free part of the
// file pool, in one place.
//
// The stream is in one phase at a time: closed, opening (one caller opens it, outside every
// lock), open, or closing (the pool closes it). Users count in shards, each on a cache line
// of its own, a use in the shard of the processor its thread runs on as it takes, so threads
// reading one file at once write no line in common. Beside the phase is the stamp of the
// latest leave, raised only when the pool's clock has moved since: the pool finds the stream
// released longest ago from one line per stream.
//
// Invariants:
// - Only an open stream has users: take() counts first and looks at the phase after, and
//   backs out unless the phase was open.
// - claimClosing() moves an open stream to closing and then looks at every shard: it keeps
//   the claim only when it saw every shard at zero, and otherwise gives the stream back as
//   open. Counting and claiming are sequentially consistent, so of a take and a claim that
//   overlap at least one sees the other: never do a user and the closer both go on.
// - Phases change under the pool's mutex, but for two steps its owner of the moment takes
//   after it: opening to open once the opener has opened the stream, and closing to closed
//   once the caller that evicted a stream has closed it. take() may see any phase at any
//   time; whoever needs a stream that is opening or closing waits for it.
// - A user leaves in the shard it took (the token says which), so no shard ever goes below
//   zero, and "every shard at zero" means "no user".
// - The stamp of a stream's last release only grows. Between two moves of the clock, only
//   the first leave of each stream writes it; every other read writes no line it shares
//   with another thread.
class StreamLease : Uncopyable {
 public:
  enum class Phase : std::uint32_t { Closed, Opening, Open, Closing };
  // Which shard a use counts in.
  using Token = std::uint32_t;

  // One use of an open stream, without a lock; false unless the stream is open.
  bool take(Token& token) {
    token = static_cast<Token>(threadSlot(kShardBits));
    Shard& shard = shards[token];
    shard.users.fetch_add(1, std::memory_order_seq_cst);
    if (phase.load(std::memory_order_seq_cst) == Phase::Open) return true;
    shard.users.fetch_sub(1, std::memory_order_release);
    return false;
  }
  // Ends a use begun by take() or by opened(), stamped with `stamp`.
  void leave(Token token, std::uint64_t stamp) {
    if (releasedAt.load(std::memory_order_relaxed) < stamp) raiseStamp(stamp);
    shards[token].users.fetch_sub(1, std::memory_order_release);
  }

  // The rest runs under the pool's mutex, but for opened() and closed() (see above).
  Phase current() const { return phase.load(std::memory_order_acquire); }
  // Closed to opening: the caller opens the stream.
  void claimOpening() { phase.store(Phase::Opening, std::memory_order_relaxed); }
  // Opening to open, with the opener as its first user; or back to closed.
  void opened(Token& token);
  void failedOpening() { phase.store(Phase::Closed, std::memory_order_release); }
  // The stamp of the latest leave; one load.
  std::uint64_t lastReleased() const { return releasedAt.load(std::memory_order_relaxed); }
  // Open and without users; a load of every shard.
  bool idle() const;
  // Open to closing, only while no one uses it; then the caller closes the stream and
  // calls closed(), under the mutex or, for a stream it evicted, after it.
  bool claimClosing();
  void closed() { phase.store(Phase::Closed, std::memory_order_release); }

 private:
  static constexpr unsigned kShardBits = 4;
  static constexpr std::uint32_t kShards = 1u << kShardBits;

  struct alignas(64) Shard {
    std::atomic<std::uint32_t> users{0};
  };

  void raiseStamp(std::uint64_t stamp);

  // Read at every take, written only when the phase changes or the clock has moved: it
  // stays in every reader's cache while the pool keeps its streams.
  alignas(64) std::atomic<Phase> phase{Phase::Closed};
  std::atomic<std::uint64_t> releasedAt{0};
  Shard shards[kShards];
};

}  // namespace TextureCache

#endif  // ZIB_STORAGE_STREAM_LEASE_H
