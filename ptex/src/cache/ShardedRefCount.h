#pragma once

// A reference count spread over cache-line-sized shards, so that threads taking and
// dropping references to the same texture do not fight over one cache line.
//
// Each thread counts on its own shard (a reference may be dropped on another thread,
// so single shards can go negative; only the sum means anything). Exclusive use (for
// purging or pruning) is taken by closing a gate and then finding the sum zero:
// acquire() increments first and checks the gate after, exclusive() closes the gate
// first and sums after, both sequentially consistent, so at least one of them sees the
// other and no reference can be taken while the owner thinks there is none.
//
// A thread alone on its shard (the first kShards running threads) counts without
// read-modify-writes where the process has asymmetric fences: it is the only
// writer of its shard, so a plain load and store keep the count, and a compiler
// barrier keeps its store before its gate check. An exclusive() side runs
// heavyFence() between closing the gate and summing, which makes every running
// thread execute a full barrier: a thread whose increment that barrier did not
// make visible to the sum has not yet loaded the gate, and then sees it closed,
// backs out and waits. A thread not running at that moment was switched out,
// which is itself a full barrier. Releases store with release ordering, so an
// owner that sees a count drop (summing with sequentially consistent loads,
// acquire or stronger) also sees every read the holder made before it. Shared
// shards, and systems without such fences, keep the sequentially consistent
// read-modify-writes. Threads beyond kShards running at once count on shards
// of their own kind (kSharedShards of them, with read-modify-writes), never on
// a shard whose owner keeps it with plain stores: a sharer's update between the
// owner's load and store would be lost.
//
// drainExclusive() keeps the gate closed for a while: references already held are
// dropped as their holders finish, new ones wait at the gate, and the count reaches
// zero unless a holder keeps its reference (or is itself waiting at the gate, holding
// another reference of the same texture): so the wait is bounded.

#include "PtexVersion.h"
#include "ShardIndex.h"
#include "util/AsymmetricFence.h"
#include "util/FastThreadLocal.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

// For the rare steps of the counting (a thread's first count, waiting at a
// closed gate), kept out of the inline path so that it needs no stack frame.
#if defined(__GNUC__) || defined(__clang__)
#define PTEX_REFCOUNT_NOINLINE __attribute__((noinline))
#else
#define PTEX_REFCOUNT_NOINLINE
#endif

PTEX_NAMESPACE_BEGIN

class ShardedRefCount {
 public:
  static constexpr int kShards = 32;
  static constexpr int kSharedShards = 8;

  ShardedRefCount() {}

  // Takes a reference, waiting while someone has exclusive use. The first
  // attempt inline, the waiting out of line: every shading sample comes here.
  void acquire() {
    const ThreadShard ts = threadShard();
    if (tryAcquire(ts)) return;
    acquireWaiting(ts);
  }

  void release() {
    const ThreadShard ts = threadShard();
    std::atomic<int64_t>& shard = shards_[ts.index].count;
    // Release ordering: what the holder read comes before an owner that sees
    // the count drop frees it.
    if (ts.own)
      shard.store(shard.load(std::memory_order_relaxed) - 1, std::memory_order_release);
    else
      shard.fetch_sub(1, std::memory_order_seq_cst);
  }

  // True (and exclusive until endExclusive) if nobody holds a reference.
  bool tryExclusive() {
    // A count plainly held is not worth closing the gate for: that would hold
    // off the holders' next references and, with the fences, stop every thread.
    if (sum() != 0) return false;
    int expected = 0;
    if (!gate_.compare_exchange_strong(expected, 1, std::memory_order_seq_cst)) return false;
    if (AsymmetricFence::available()) AsymmetricFence::heavyFence();
    if (sum() == 0) return true;
    gate_.store(0, std::memory_order_seq_cst);
    return false;
  }

  // Whether the calling thread's shard counts references: then it may hold one
  // itself, and waiting for the count to drain would wait for itself.
  bool mayBeHeldHere() const {
    return shards_[threadShard().index].count.load(std::memory_order_relaxed) != 0;
  }

  // True (and exclusive until endExclusive) once the references held now are
  // dropped, waiting up to `patienceNs` with the gate closed. For callers for whom
  // mayBeHeldHere() is false.
  bool drainExclusive(int64_t patienceNs) {
    int expected = 0;
    if (!gate_.compare_exchange_strong(expected, 1, std::memory_order_seq_cst)) return false;
    if (AsymmetricFence::available()) AsymmetricFence::heavyFence();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(patienceNs);
    do {
      if (sum() == 0) return true;
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < deadline);
    gate_.store(0, std::memory_order_seq_cst);
    return false;
  }

  void endExclusive() { gate_.store(0, std::memory_order_seq_cst); }

  // The calling thread's shard, and whether the thread counts on it alone with
  // the process's asymmetric fences at hand (see the top of the file). Also
  // where the thread's read section lives (ReadSection.h), so that a thread
  // takes one index for both.
  struct ThreadShard {
    ptrdiff_t index;
    bool own;
  };
  // The thread's shard as taken so far: index -1 before its first threadShard().
  static ThreadShard& takenShard() {
    // Constant-initialised, so reading it needs no per-access initialisation check;
    // word-sized, so indexing needs no sign extension.
    PTEX_FAST_TLS static thread_local ThreadShard shard = {-1, false};
    return shard;
  }
  static ThreadShard threadShard() {
    ThreadShard& shard = takenShard();
    if (shard.index < 0) shard = takeThreadShard();
    return shard;
  }

 private:
  // The thread's shard on its first count, out of line.
  PTEX_REFCOUNT_NOINLINE static ThreadShard takeThreadShard() {
    bool shared = true;
    const int index = takeShardIndex(kShards, &shared);
    return shared ? ThreadShard{kShards + index % kSharedShards, false}
                  : ThreadShard{index, AsymmetricFence::available()};
  }

  // One attempt: the reference taken, or false (none taken) while the gate is closed.
  bool tryAcquire(const ThreadShard& ts) {
    std::atomic<int64_t>& shard = shards_[ts.index].count;
    if (ts.own) {
      shard.store(shard.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (gate_.load(std::memory_order_acquire) == 0) return true;
      shard.store(shard.load(std::memory_order_relaxed) - 1, std::memory_order_release);
      return false;
    }
    shard.fetch_add(1, std::memory_order_seq_cst);
    if (gate_.load(std::memory_order_seq_cst) == 0) return true;
    shard.fetch_sub(1, std::memory_order_seq_cst);
    return false;
  }

  // Waits for the gate to open and tries again, until a reference is taken.
  PTEX_REFCOUNT_NOINLINE void acquireWaiting(const ThreadShard& ts) {
    do {
      while (gate_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    } while (!tryAcquire(ts));
  }

  int64_t sum() const {
    int64_t total = 0;
    for (const Shard& s : shards_) total += s.count.load(std::memory_order_seq_cst);
    return total;
  }

  struct alignas(64) Shard {
    std::atomic<int64_t> count{0};
  };

  Shard shards_[kShards + kSharedShards];
  alignas(64) std::atomic<int> gate_{0};
};

PTEX_NAMESPACE_END
