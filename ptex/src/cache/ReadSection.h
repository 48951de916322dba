#pragma once

// Read sections: the calls that read a texture's loaded faces, marked per thread,
// so that faces taken out of a texture in use can be freed once every call that
// might have found them has ended (a grace period), without closing the
// texture to its holders.
//
// References cannot tell this: a reference may be released on another thread
// than the one that took it, so a thread's share of a count dropping to zero
// does not mean that the threads using those references are done. A library
// call, though, starts and ends on one thread, and every read of face memory
// happens inside one (what outlives a call is pinned explicitly).
//
// Each thread marks its sections on a slot of its own, the one indexed by its
// reference-count shard, as one word: the nesting depth (low half) and how many
// times the depth came back to zero (high half). A thread alone on its slot, with
// asymmetric fences at hand, enters with a plain store and a compiler barrier;
// the reclaimer pays for the store-load order with heavyFence() when it takes a
// Grace, after taking the faces out of the tables. A thread whose entry that
// fence did not make visible had not yet loaded anything after its barrier point,
// so it finds the tables without the faces; one whose entry is visible is waited
// for until its slot shows depth zero or another exit count. Exits store with
// release ordering, so a reclaimer that sees one sees the section's reads done.
// Threads sharing a slot (beyond the first ShardedRefCount::kShards running),
// and systems without the fences, use read-modify-writes; a shared slot's exit
// count moves only when the sharers' depths sum to zero.

#include "ShardedRefCount.h"

#include <atomic>
#include <cstdint>

PTEX_NAMESPACE_BEGIN

namespace ReadSection {

constexpr int kSlots = ShardedRefCount::kShards + ShardedRefCount::kSharedShards;
constexpr uint64_t kOneExit = uint64_t(1) << 32;

struct alignas(64) Slot {
  std::atomic<uint64_t> word{0};
};

// Every thread's slot, process-wide.
extern Slot gSlots[kSlots];

inline uint32_t depthOf(uint64_t word) { return uint32_t(word); }
inline uint64_t afterExit(uint64_t word) {
  const uint64_t left = word - 1;
  return depthOf(left) == 0 ? left + kOneExit : left;
}

// Throttling. A reader paused inside a section (its thread descheduled, or in a
// long page fault) holds up every grace period, and meanwhile the other threads
// would go on loading faces, with nothing freed: memory would grow for as long as
// the pause lasts. A cache whose evicted memory waiting to be freed has grown past
// its bound therefore throttles: new sections wait at their start (where the
// thread holds no face data yet) while it does, helping it free what it can, for
// a few milliseconds at most.
class Reclaimer {
 public:
  // Frees what the grace periods allow; true while too much is still waiting.
  virtual bool reclaimWaiting() = 0;

 protected:
  ~Reclaimer() = default;
};
// Called by the reclaimer with its own locks held; never from reclaimWaiting.
void startThrottling(Reclaimer* reclaimer);
void stopThrottling(Reclaimer* reclaimer);
// How many reclaimers throttle now.
extern std::atomic<int> gThrottling;
// The slow path of enter(): waits while any reclaimer throttles.
void waitWhileThrottled();

// Where a section was entered, for leaving it without looking the thread up again.
struct Entry {
  std::atomic<uint64_t>* word;
  uint64_t before;  // the word before the entry, on a slot the thread has alone
  bool own;
};

inline Entry enterOn(const ShardedRefCount::ThreadShard ts) {
  std::atomic<uint64_t>& word = gSlots[ts.index].word;
  if (ts.own) {
    const uint64_t before = word.load(std::memory_order_relaxed);
    word.store(before + 1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return {&word, before, true};
  }
  word.fetch_add(1, std::memory_order_seq_cst);
#if !defined(__SANITIZE_THREAD__)
  // ThreadSanitizer does not model fences (GCC refuses them under it).
  std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
  return {&word, 0, false};
}

inline Entry enterSection() {
  if (gThrottling.load(std::memory_order_relaxed) != 0) waitWhileThrottled();
  return enterOn(ShardedRefCount::threadShard());
}

// enterSection() for the hottest paths, with no call at all: false, and no
// section entered, when it would have to wait or the thread has no slot yet.
inline bool tryEnterSection(Entry& entry) {
  const ShardedRefCount::ThreadShard ts = ShardedRefCount::takenShard();
  if (gThrottling.load(std::memory_order_relaxed) != 0 || ts.index < 0) return false;
  entry = enterOn(ts);
  return true;
}

inline void leaveSection(const Entry& entry) {
  if (entry.own) {
    // Alone on the slot, the thread finds it as it left it at the entry.
    const uint64_t before = entry.before;
    entry.word->store(depthOf(before) == 0 ? before + kOneExit : before, std::memory_order_release);
    return;
  }
  uint64_t seen = entry.word->load(std::memory_order_relaxed);
  while (!entry.word->compare_exchange_weak(seen, afterExit(seen), std::memory_order_seq_cst,
                                            std::memory_order_relaxed)) {}
}

// A section left in another call than the one that entered it.
inline void enter() { enterSection(); }
inline void leave() {
  const ShardedRefCount::ThreadShard ts = ShardedRefCount::threadShard();
  std::atomic<uint64_t>& word = gSlots[ts.index].word;
  if (ts.own) {
    const uint64_t now = word.load(std::memory_order_relaxed);
    leaveSection({&word, now - 1, true});
    return;
  }
  leaveSection({&word, 0, false});
}

// Whether the calling thread is in a read section: then what it finds in the
// tables serves only the call that entered it.
inline bool inside() {
  return depthOf(gSlots[ShardedRefCount::threadShard().index].word.load(
             std::memory_order_relaxed)) != 0;
}

// Marks the enclosing block as a read section of the calling thread.
class Scope {
 public:
  Scope() : entry_(enterSection()) {}
  ~Scope() { leaveSection(entry_); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  const Entry entry_;
};

// Taken after data was taken out of every table that leads to it: passed() once
// every section that could have found it there has ended.
class Grace {
 public:
  Grace();
  bool passed();

 private:
  uint64_t seen_[kSlots];
  uint64_t waiting_ = 0;  // bit i: slot i was in a section when last looked at
  static_assert(kSlots <= 64, "one bit a slot");
};

}  // namespace ReadSection

PTEX_NAMESPACE_END
