#include "storage/stream_lease.h"

namespace TextureCache {

void StreamLease::opened(Token& token) {
  token = static_cast<Token>(threadSlot(kShardBits));
  shards[token].users.fetch_add(1, std::memory_order_relaxed);
  phase.store(Phase::Open, std::memory_order_seq_cst);
}

void StreamLease::raiseStamp(std::uint64_t stamp) {
  // Leaves that overlap may carry stamps out of order: the latest wins.
  std::uint64_t seen = releasedAt.load(std::memory_order_relaxed);
  while (seen < stamp &&
         !releasedAt.compare_exchange_weak(seen, stamp, std::memory_order_relaxed)) {
  }
}

bool StreamLease::idle() const {
  if (phase.load(std::memory_order_acquire) != Phase::Open) return false;
  for (const Shard& shard : shards) {
    if (shard.users.load(std::memory_order_acquire) != 0) return false;
  }
  return true;
}

bool StreamLease::claimClosing() {
  Phase open = Phase::Open;
  if (!phase.compare_exchange_strong(open, Phase::Closing, std::memory_order_seq_cst)) {
    return false;
  }
  for (const Shard& shard : shards) {
    if (shard.users.load(std::memory_order_seq_cst) != 0) {
      phase.store(Phase::Open, std::memory_order_release);
      return false;
    }
  }
  return true;
}

}  // namespace TextureCache
