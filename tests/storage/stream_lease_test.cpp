#include "storage/stream_lease.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "support/latch.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace {

using TextureCache::StreamLease;

#if defined(_WIN32) || defined(__linux__)
#if defined(_WIN32)
std::vector<std::size_t> allowedProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  std::vector<std::size_t> found;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) return found;
  for (std::size_t cpu = 0; cpu < sizeof(DWORD_PTR) * 8; ++cpu) {
    if (((process >> cpu) & 1) != 0) found.push_back(cpu);
  }
  return found;
}

// The thread runs on `cpu` alone from the return on.
bool pinTo(std::size_t cpu) {
  return SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << cpu) != 0;
}
#else
std::vector<std::size_t> allowedProcessors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<std::size_t> found;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return found;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) found.push_back(cpu);
  }
  return found;
}

bool pinTo(std::size_t cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return pthread_setaffinity_np(pthread_self(), sizeof(one), &one) == 0;
}
#endif

// Up to `most` processors this process may run on, no two of them equal modulo 16.
std::vector<std::size_t> distinctProcessors(std::size_t most) {
  std::vector<std::size_t> found;
  std::set<std::size_t> residues;
  for (const std::size_t cpu : allowedProcessors()) {
    if (found.size() < most && residues.insert(cpu % 16).second) found.push_back(cpu);
  }
  return found;
}

void openLease(StreamLease& lease) {
  StreamLease::Token first = 0;
  lease.claimOpening();
  lease.opened(first);
  lease.leave(first, 0);
}

// Threads started together have ids a fixed stride apart; the shard must not follow from
// them, or readers of one file on different processors write one cache line.
TEST(StreamLease, ThreadsOnDifferentProcessorsCountInDifferentShards) {
  const std::vector<std::size_t> processors = distinctProcessors(8);
  if (processors.size() < 2) GTEST_SKIP() << "needs two processors";
  StreamLease lease;
  openLease(lease);
  std::vector<StreamLease::Token> tokens(processors.size());
  std::vector<char> took(processors.size(), 0);
  zib_test::Latch allTaken(static_cast<std::ptrdiff_t>(processors.size()));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < processors.size(); ++i) {
    threads.emplace_back([&, i] {
      const bool pinned = pinTo(processors[i]);
      took[i] = pinned && lease.take(tokens[i]) ? 1 : 0;
      allTaken.arrive_and_wait();  // every use overlaps every other
      if (took[i] != 0) lease.leave(tokens[i], 1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const char t : took) ASSERT_EQ(t, 1);
  EXPECT_EQ(std::set<StreamLease::Token>(tokens.begin(), tokens.end()).size(), processors.size());
  EXPECT_TRUE(lease.idle());
  EXPECT_EQ(lease.lastReleased(), 1u);
}

// A thread may move between its take and its leave: the use still ends in the shard it began
// in, so the stream ends up idle and closable, never with a user left over.
TEST(StreamLease, UseEndsInItsShardAfterTheThreadMoved) {
  const std::vector<std::size_t> processors = distinctProcessors(2);
  if (processors.size() < 2) GTEST_SKIP() << "needs two processors";
  StreamLease lease;
  openLease(lease);
  std::thread mover([&] {
    ASSERT_TRUE(pinTo(processors[0]));
    StreamLease::Token token = 0;
    ASSERT_TRUE(lease.take(token));
    ASSERT_TRUE(pinTo(processors[1]));
    StreamLease::Token there = 0;
    ASSERT_TRUE(lease.take(there));
    EXPECT_NE(there, token);
    EXPECT_FALSE(lease.idle());
    lease.leave(token, 6);
    EXPECT_FALSE(lease.claimClosing());  // one use is left
    lease.leave(there, 5);               // an older stamp, from a leave that overlapped
  });
  mover.join();
  EXPECT_TRUE(lease.idle());
  EXPECT_EQ(lease.lastReleased(), 6u) << "the latest stamp stays";
  EXPECT_TRUE(lease.claimClosing());
  lease.closed();
  StreamLease::Token late = 0;
  EXPECT_FALSE(lease.take(late));
}
#endif

}  // namespace
