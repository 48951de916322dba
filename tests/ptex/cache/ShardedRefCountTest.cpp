#include "cache/ShardIndex.h"
#include "cache/ShardedRefCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

using Ptex::ShardedRefCount;

TEST(ShardedRefCount, ExclusiveOnlyWithoutReferences) {
  ShardedRefCount refs;
  EXPECT_TRUE(refs.tryExclusive());
  EXPECT_FALSE(refs.tryExclusive());  // already exclusive
  refs.endExclusive();
  refs.acquire();
  EXPECT_FALSE(refs.tryExclusive());
  // Released on another thread (another shard): the sum is what counts.
  std::thread([&] { refs.release(); }).join();
  EXPECT_TRUE(refs.tryExclusive());
  refs.endExclusive();
}

TEST(ShardedRefCount, NoReferenceIsHeldWhileExclusive) {
  ShardedRefCount refs;
  std::atomic<bool> exclusive{false};
  std::atomic<int> held{0};
  std::atomic<int> violations{0};
  std::atomic<int> granted{0};
  std::atomic<bool> ownerRunning{false};
  std::atomic<bool> stop{false};
  // The owner runs before any holder starts, and holders go on until it has
  // been granted a few times (or a deadline passes): on a busy machine holders
  // of their own shards could otherwise finish before the owner ever ran.
  std::thread owner([&] {
    ownerRunning = true;
    while (!stop.load()) {
      // Now and then, as a cache's rounds try, not back to back: an owner that
      // closes the gate again at once can keep the holders out for good.
      std::this_thread::sleep_for(std::chrono::microseconds(10));
      if (!refs.tryExclusive()) continue;
      exclusive = true;
      if (held.load() != 0) violations++;
      granted++;
      exclusive = false;
      refs.endExclusive();
    }
  });
  while (!ownerRunning.load()) std::this_thread::yield();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::vector<std::thread> holders;
  for (int i = 0; i < 6; i++) {
    holders.emplace_back([&] {
      for (int k = 0;
           k < 20000 || (granted.load() < 20 && std::chrono::steady_clock::now() < deadline); k++) {
        refs.acquire();
        held++;
        if (exclusive.load()) violations++;
        held--;
        refs.release();
      }
    });
  }
  for (auto& t : holders) t.join();
  stop = true;
  owner.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_GT(granted.load(), 0);
}

// Draining waits for the references held when it starts, keeps new ones out
// until endExclusive, and gives up (gate open again) on a holder that keeps its
// reference past the patience.
TEST(ShardedRefCount, DrainWaitsForHoldersAndHoldsOffNewOnes) {
  ShardedRefCount refs;
  std::atomic<int> stage{0};
  std::atomic<bool> exclusive{false}, acquiredWhileExclusive{false};
  std::thread holder([&] {
    refs.acquire();
    stage = 1;
    while (stage.load() < 2) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    refs.release();
    // Now at the gate: let in only after endExclusive.
    refs.acquire();
    if (exclusive.load()) acquiredWhileExclusive = true;
    refs.release();
  });
  while (stage.load() < 1) std::this_thread::yield();
  EXPECT_FALSE(refs.mayBeHeldHere());
  EXPECT_FALSE(refs.tryExclusive());
  stage = 2;
  ASSERT_TRUE(refs.drainExclusive(int64_t(60) * 1000000000));
  exclusive = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  exclusive = false;
  refs.endExclusive();
  holder.join();
  EXPECT_FALSE(acquiredWhileExclusive.load());

  refs.acquire();
  EXPECT_TRUE(refs.mayBeHeldHere());
  bool drained = true;
  std::thread([&] { drained = refs.drainExclusive(1000000); }).join();
  EXPECT_FALSE(drained);
  refs.acquire();  // the gate is open again
  refs.release();
  refs.release();
  EXPECT_TRUE(refs.tryExclusive());
  refs.endExclusive();
}

// More threads alive at once than there are shards of their own: the ones
// beyond share, and no reference is lost between a shard's owner and a sharer.
TEST(ShardedRefCount, CountsStayExactBeyondTheShardCount) {
  ShardedRefCount refs;
  const int threads = ShardedRefCount::kShards + 8;
  std::atomic<int> ready{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++)
    workers.emplace_back([&] {
      refs.acquire();  // takes the thread's shard
      refs.release();
      ready.fetch_add(1);
      while (ready.load() < threads) std::this_thread::yield();  // all alive at once
      for (int k = 0; k < 100000; k++) {
        refs.acquire();
        refs.release();
      }
    });
  for (std::thread& w : workers) w.join();
  EXPECT_TRUE(refs.tryExclusive()) << "references were lost or gained";
  refs.endExclusive();
}

// The shard indices of `threads` threads that take one each while all are alive.
std::vector<int> indicesTakenTogether(int threads, int shards) {
  std::vector<int> taken(size_t(threads), -1);
  std::atomic<int> ready{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++)
    workers.emplace_back([&, t] {
      taken[size_t(t)] = Ptex::takeShardIndex(shards);
      ready.fetch_add(1);
      while (ready.load() < threads) std::this_thread::yield();  // all alive at once
    });
  for (std::thread& w : workers) w.join();
  return taken;
}

// Threads alive together get distinct shards, and pool after pool of short-lived
// threads keeps getting distinct ones, because ended threads give theirs back.
TEST(ShardIndex, ThreadsAliveTogetherNeverShareAShard) {
  const int shards = 16, threads = 8;
  const int before = Ptex::shardIndicesInUse();
  for (int pool = 0; pool < 10; pool++) {
    const std::vector<int> taken = indicesTakenTogether(threads, shards);
    const std::set<int> distinct(taken.begin(), taken.end());
    EXPECT_EQ(int(distinct.size()), threads) << "pool " << pool;
    EXPECT_GE(*distinct.begin(), 0);
    EXPECT_LT(*distinct.rbegin(), shards);
    EXPECT_EQ(Ptex::shardIndicesInUse(), before) << "ended threads keep their shards";
  }
}

// More threads than shards: the extra ones share, and every index stays in range.
TEST(ShardIndex, BeyondTheShardCountIndicesAreSharedInRange) {
  for (int index : indicesTakenTogether(12, 4)) {
    EXPECT_GE(index, 0);
    EXPECT_LT(index, 4);
  }
}

}  // namespace
