#include "storage/stream_lease.h"

#include <algorithm>

namespace TextureCache {

void StreamLease::opened(Token& token) {
  token = static_cast<Token>(threadSlot(kShardBits));
  shards[token].users.fetch_add(1, std::memory_order_relaxed);
  phase.store(Phase::Open, std::memory_order_seq_cst);
}

bool StreamLease::idle(std::uint64_t& releasedAt) const {
  if (phase.load(std::memory_order_acquire) != Phase::Open) return false;
  releasedAt = 0;
  for (const Shard& shard : shards) {
    if (shard.users.load(std::memory_order_acquire) != 0) return false;
    releasedAt = std::max(releasedAt, shard.releasedAt.load(std::memory_order_relaxed));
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
